#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "acquisition/buffer.h"
#include "acquisition/collection.h"
#include "acquisition/collection_param.h"
#include "board/brix.h"
#include "camera/camera2d.h"
#include "foundation/thread_pool.h"

namespace Zelk {

// One camera of a device: its record (whose index is the map key), the camera shared with the
// Camera handles, and the buffer of its last collection until a device model takes it.
struct CameraEntry {
  CameraInfo info;
  std::shared_ptr<Camera2D> camera;
  std::unique_ptr<Buffer> buffer;
};

// The acquisition object of one device: its cameras by board index (4 left, 2 right), its board
// (not owned: the device slot releases it through BrixDestroy), the number of device models that
// hold it open, the thread pool of the per-frame hand-off, and two mutexes. Listing creates it
// with cameras and board closed; the device models open them.
//
// Concurrency: every 3D collection, and every 2D collection lit by the projector, holds the
// collection mutex for its whole run, so collections that write the board's settings take turns.
// The open/close mutex guards the open count.
class IDevice {
 public:
  IDevice(Brix* brix, std::shared_ptr<Camera2D> camera, const CameraInfo& info);
  IDevice(Brix* brix, std::shared_ptr<Camera2D> left_camera, const CameraInfo& left_info,
          std::shared_ptr<Camera2D> right_camera, const CameraInfo& right_info);
  ~IDevice();
  IDevice(const IDevice&) = delete;
  IDevice& operator=(const IDevice&) = delete;

  Brix* GetBrix() { return m_brix; }
  // A share of the camera under that index; empty when there is none.
  std::shared_ptr<Camera2D> GetCamera(int index);
  // The board's Close and its code.
  int CloseBrix();
  // Read and changed only under GetOpenLock.
  std::int32_t& GetOpenCount() { return Hold_Num; }
  // The open/close mutex, already locked.
  std::unique_lock<std::mutex> GetOpenLock() { return std::unique_lock<std::mutex>(m_open_mutex); }
  // Entries 4 and 2 both exist.
  bool HasTwoCameras();
  // Moves the buffer of the last collection out of the entry; null when there is none.
  std::unique_ptr<Buffer> TakeBuffer(int index);
  // Close on the left camera, then on the right one, where present; results are ignored.
  void CloseCameras();

  // A structured-light collection into one new buffer per collected camera. 0 or a code.
  int Collect3D(const CollectionParam3D& param);
  // The same with every frame handed to `callback` on the thread pool as it arrives.
  int Collect3D(const CollectionParam3D& param, const FrameCallback& callback);
  // One 2D image per selected camera into a one-frame buffer. 0 or a code.
  int Collect2D(const CollectionParam2D& param);

  // Whether the settings lie within what this device's board allows.
  bool IsCollectionParamLegal(const CollectionParam3D& param);
  bool IsCollectionParamLegal(const CollectionParam2D& param);

 private:
  int Private_Collect(const CollectionParam3D& param, const FrameCallback& callback);

  std::map<int, CameraEntry> m_camera_map;
  Brix* m_brix = nullptr;
  std::int32_t Hold_Num = 0;
  std::unique_ptr<ThreadPool> m_thread_pool;  // from the first 3D collection on
  std::mutex m_open_mutex;
  std::mutex m_collect_mutex;
};

}  // namespace Zelk
