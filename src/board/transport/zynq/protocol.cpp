#include "board/transport/zynq/protocol.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "board/transport/brix_result.h"
#include "board/transport/fixed_text.h"
#include "board/transport/zynq/phe_frame.h"
#include "foundation/log.h"

namespace Zelk {
namespace {

// The tag of the previous exchange, shared by every board (and so by every thread that drives
// one): a new tag always differs from it.
std::atomic<int> g_previous_tag{0};

// A board that sends nothing but noise or stale replies must not hold the caller forever.
constexpr std::size_t kMaxBytesBeforeMagic = 2 * kPheMaxFrameSize;
constexpr int kMaxSkippedReplies = 1024;
constexpr int kMagicTimeoutsTolerated = 2;
constexpr int kAttempts = 3;

enum class TagMatch { kSame, kOther, kAbsent };

TagMatch CompareTag(const nlohmann::json& reply, int tag) {
  const auto it = reply.find("int_rand");
  if (it == reply.end() || !it->is_number_integer()) return TagMatch::kAbsent;
  if (it->is_number_unsigned())
    return it->get<std::uint64_t>() == static_cast<std::uint64_t>(tag) ? TagMatch::kSame : TagMatch::kOther;
  return it->get<std::int64_t>() == tag ? TagMatch::kSame : TagMatch::kOther;
}

}  // namespace

ProtocolMessage::ProtocolMessage() : data(new std::uint8_t[kPheMaxBinaryLength]) {}

ProtocolMessage::~ProtocolMessage() { delete[] data; }

Protocol::Protocol()
    : send_buffer(new std::uint8_t[kPheMaxFrameSize]), recv_buffer(new std::uint8_t[kPheMaxJsonLength]) {
  std::memcpy(send_buffer.get(), kPheMagic, sizeof(kPheMagic));
}

Protocol::~Protocol() { LogRecord(spdlog::level::debug, "~Protocol", ""); }

int Protocol::Send(ProtocolMessage& message) {
  if (port == nullptr || !port->IsOpen()) return BrixResult_Failure;
  std::string text;
  try {
    text = message.json.dump();
  } catch (const nlohmann::json::exception& error) {
    ZELK_LOG_ERROR("json dump failed: {}", error.what());
    return BrixResult_BadData;
  }
  std::size_t frame_size = 0;
  const int encoded =
      EncodePheFrame(text, message.data, message.len, sequence, send_buffer.get(), kPheMaxFrameSize, &frame_size);
  if (encoded != 0) {
    ZELK_LOG_ERROR("frame too large: json {} bytes, binary {} bytes", text.size() + 1, message.len);
    return encoded;
  }
  if (port->Write(send_buffer.get(), static_cast<std::uint32_t>(frame_size)) != BrixResult_Success) {
    ZELK_LOG_ERROR("port->Read error, code: {}", static_cast<int>(BrixResult_IoError));
    return BrixResult_IoError;
  }
  return BrixResult_Success;
}

int Protocol::ReceiveFrame(ProtocolMessage& message) {
  if (port == nullptr || !port->IsOpen()) return BrixResult_Failure;
  PheMagicScanner scanner;
  int timeouts = 0;
  std::size_t skipped = 0;
  for (;;) {
    std::uint8_t byte = 0;
    const int code = port->Read(&byte, 1);
    if (code != BrixResult_Success) {
      if (code != BrixResult_Timeout || ++timeouts > kMagicTimeoutsTolerated) {
        ZELK_LOG_ERROR("port->Read error, code: {}", code);
        return code;
      }
      continue;
    }
    if (scanner.Feed(byte)) break;
    if (++skipped > kMaxBytesBeforeMagic) {
      ZELK_LOG_ERROR("no frame in {} bytes", skipped);
      return BrixResult_BadData;
    }
  }
  std::uint8_t fields[kPheFieldsSize];
  int code = port->Read(fields, kPheFieldsSize);
  if (code != BrixResult_Success) {
    ZELK_LOG_ERROR("port->Read error, code: {}", code);
    return code;
  }
  const PheHeader header = DecodePheFields(fields);
  if (header.json_length > 0) {
    code = port->Read(recv_buffer.get(), header.json_length);
    if (code != BrixResult_Success) {
      ZELK_LOG_ERROR("port->Read error, code: {}", code);
      return code;
    }
  }
  last_text_.assign(TextUpToNul(recv_buffer.get(), header.json_length));
  nlohmann::json parsed;
  switch (ParsePheJson(recv_buffer.get(), header.json_length, &parsed)) {
    case PheJsonStatus::kNotJson:
      ZELK_LOG_DEBUG("json_buf is not Json format!");
      ZELK_LOG_DEBUG("json_buf : {}", last_text_);
      return BrixResult_BadData;
    case PheJsonStatus::kNotObject: return BrixResult_BadData;
    case PheJsonStatus::kObject: break;
  }
  message.json = std::move(parsed);
  if (header.binary_length > 0) {
    code = port->Read(message.data, header.binary_length);
    if (code != BrixResult_Success) {
      ZELK_LOG_ERROR("port->Read error, code: {}", code);
      return code;
    }
  }
  message.len = header.binary_length;
  return BrixResult_Success;
}

int Protocol::Receive(ProtocolMessage& message) {
  const int code = ReceiveFrame(message);
  if (code != BrixResult_Success) return code;
  int result = 0;
  if (!ReplyResult(message.json, &result)) {
    ZELK_LOG_DEBUG("int_Result not found! json_buf : {}", last_text_);
    return BrixResult_BadData;
  }
  return result;
}

int Protocol::SendAndReceive(ProtocolMessage& request, ProtocolMessage& reply) {
  if (!request.json.is_object()) return BrixResult_BadData;
  const auto type_it = request.json.find("str_Type");
  if (type_it == request.json.end() || !type_it->is_string()) return BrixResult_BadData;
  const std::string type = type_it->get<std::string>();

  int tag = std::rand();
  while (tag == g_previous_tag.load()) tag = std::rand();
  g_previous_tag.store(tag);
  request.json["int_rand"] = tag;

  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    int code = Send(request);
    if (code != BrixResult_Success) return code;
    for (int skipped = 0;; ++skipped) {
      if (skipped > kMaxSkippedReplies) {
        ZELK_LOG_ERROR("no reply to {} among {} frames", type, skipped);
        code = BrixResult_Timeout;
        break;
      }
      code = ReceiveFrame(reply);
      if (code != BrixResult_Success) break;
      const TagMatch match = CompareTag(reply.json, tag);
      // A reply to an earlier, abandoned request says nothing about this one, whatever its
      // result: skip it before looking at the result.
      if (match == TagMatch::kOther) continue;
      int result = 0;
      if (!ReplyResult(reply.json, &result)) {
        ZELK_LOG_DEBUG("int_Result not found! json_buf : {}", last_text_);
        code = BrixResult_BadData;
        break;
      }
      if (result != BrixResult_Success) {
        code = result;
        break;
      }
      if (match == TagMatch::kAbsent) continue;
      const auto reply_type = reply.json.find("str_Type");
      if (reply_type != reply.json.end() && reply_type->is_string() && reply_type->get<std::string>() == type) {
        return BrixResult_Success;
      }
      ZELK_LOG_DEBUG("Receive : {}", last_text_);
      return BrixResult_BadData;
    }
    if (code != BrixResult_Timeout) return code;
  }
  return BrixResult_Timeout;
}

}  // namespace Zelk
