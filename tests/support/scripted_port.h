/*
 * Plays the board's end of a port in memory. Write records the frame, passes its decoded JSON to
 * the script and queues the reply, which later Read calls drain from the front. It all runs on the
 * caller's thread without locking, so a reply exists only once its request was written.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

#include "board/transport/brix_result.h"
#include "board/transport/zynq/phe_frame.h"
#include "board/transport/zynq/port.h"

namespace Zelk {

// A port whose board answers every written frame with the bytes a script makes from the request.
// An empty read queue is a read time-out, as on a silent board.
class ScriptedPort : public ZYNQPort::Port {
 public:
  using Bytes = std::vector<std::uint8_t>;
  using Script = std::function<Bytes(const nlohmann::json& request, int write_index)>;

  int Open() override { return open = true, 0; }
  bool IsOpen() override { return open; }
  int Close() override { return open = false, 0; }
  int Read(std::uint8_t* buffer, std::uint32_t length) override {
    if (!open) return BrixResult_Failure;
    // A partial reply is dropped too: with 3 bytes queued, a read of 4 times out and leaves the
    // queue empty.
    if (incoming.size() < length) {
      ++timeouts;
      incoming.clear();
      return BrixResult_Timeout;
    }
    for (std::uint32_t i = 0; i < length; ++i) {
      buffer[i] = incoming.front();
      incoming.pop_front();
    }
    return BrixResult_Success;
  }
  int Write(const std::uint8_t* buffer, std::uint32_t length) override {
    // A refused write is not recorded, so it does not advance the script's index.
    if (write_result != 0) return write_result;
    writes.emplace_back(buffer, buffer + length);
    const PheHeader header = DecodePheFields(buffer + 3);
    nlohmann::json request;
    EXPECT_EQ(ParsePheJson(buffer + kPheHeaderSize, header.json_length, &request), PheJsonStatus::kObject);
    if (script) {
      // The frame is already stored, hence the minus one: the first write gets index 0.
      const Bytes reply = script(request, static_cast<int>(writes.size()) - 1);
      incoming.insert(incoming.end(), reply.begin(), reply.end());
    }
    return BrixResult_Success;
  }
  int Ioctl(int, void*) override { return 0; }

  bool open = true;
  int write_result = 0;
  int timeouts = 0;
  Script script;
  std::deque<std::uint8_t> incoming;
  std::vector<Bytes> writes;
};

}  // namespace Zelk
