#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "acquisition/buffer.h"
#include "board/brix.h"
#include "camera/camera2d.h"
#include "foundation/thread_pool.h"

namespace Zelk {

// Called on the device's thread pool for each frame while a burst still runs, with the first and
// the second camera's buffers (null for a camera not collected) and {"id": frame index}. Only the
// frame the index names is complete; the callback may run concurrently with itself.
using FrameCallback = std::function<void(Buffer*, Buffer*, const nlohmann::json&)>;

// One hardware-triggered burst: the board projects its pattern list and triggers the cameras of
// its mask; each camera whose position is given (camera and buffer) grabs `count` frames of
// `format` into its buffer from `data` on. A position is usable when both its camera and its buffer
// are given; two-camera collections put the left camera first. Waits until every camera reports
// all frames, stops cameras and board and, after a camera failure, waits for the board to finish
// its sequence. With a thread pool and a callback each frame is handed off as it arrives.
// Codes: 0; 500 no usable position or a buffer without room for `count` frames; 209 frames lost;
// 215 a camera stopped delivering; 302, 304, 305 the board's state after a camera failure; or the
// failing camera or board operation's own code.
int _Collection(Brix* brix, std::shared_ptr<Camera2D> first_camera, Buffer* first_buffer,
                std::shared_ptr<Camera2D> second_camera, Buffer* second_buffer, PixelFormat format, int count,
                ThreadPool* pool, const FrameCallback& callback);

// _Collection, and after any failure every frame of every used position again, one pattern per
// trigger, while the board's settings block is changed for each frame and restored at the end.
// Each camera's frame size must match its own buffer's frames (500 otherwise; the camera's code
// when its size cannot be read).
int _Collection_LostFrameRetransmission(Brix* brix, std::shared_ptr<Camera2D> first_camera, Buffer* first_buffer,
                                        std::shared_ptr<Camera2D> second_camera, Buffer* second_buffer,
                                        PixelFormat format, int count, ThreadPool* pool, const FrameCallback& callback);

// One long projection during which both cameras grab `count` frames over their dynamic regions;
// frames of equal index are paired and handed to the callback. Needs both positions (500).
int _Collection_LineScan(Brix* brix, std::shared_ptr<Camera2D> first_camera, Buffer* first_buffer,
                         std::shared_ptr<Camera2D> second_camera, Buffer* second_buffer, PixelFormat format, int count,
                         ThreadPool* pool, const FrameCallback& callback);

}  // namespace Zelk
