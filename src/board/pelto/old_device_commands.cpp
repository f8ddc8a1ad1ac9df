/*
 * Turns device operations into numbered commands with little-endian payloads and unpacks the
 * replies. The OldDeviceImpl methods that talk to a register or a setting go through Simple and
 * Exchange, which compare the reply's length with what the caller is about to read. File and image
 * methods hand over to the chunked transfers, using the file_sector_size that Open stored, so Open
 * has to come first. The free functions that take a CommandChannel build their requests themselves
 * and can run before a device object exists, as they do in a scan.
 */
#include <algorithm>
#include <cstring>

#include "board/pelto/old_device.h"
#include "foundation/log.h"

namespace Zelk::Pelto {
namespace {

// Low byte first, whatever the host's own order: 0x5100 goes out as 00 51.
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened to 32 unsigned bits before its shift; left as int, a top byte of 0x80 or
// more would be shifted into the sign bit.
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Sends one command and insists on at least `reply_length` reply bytes: a short reply is bad data.
BrixResult Exchange(DevicePort* port, CommandRequest& request, CommandResponse* response, int reply_length) {
  const BrixResult result = SendCommand(port, response, request);
  if (result != BrixResult_Success) return result;
  // Callers pass the number of payload bytes they go on to read, so after success those offsets
  // hold data from this reply.
  if (response->length < reply_length) return BrixResult_BadData;
  return BrixResult_Success;
}

// The length is not checked against the payload's capacity here, so callers must keep it within
// bounds; the largest request in this code is the 140 bytes of GetProjection.
BrixResult Simple(DevicePort* port, int id, const uint8_t* payload, int length, CommandResponse* response,
                  int reply_length) {
  CommandRequest request;
  request.id = id;
  request.length = static_cast<uint16_t>(length);
  // Commands without arguments pass a null payload, which memcpy must not be given even for zero
  // bytes.
  if (length > 0) std::memcpy(request.payload, payload, static_cast<size_t>(length));
  return Exchange(port, request, response, reply_length);
}

// Image files have two-digit names, so 7 gives "IMG07" and 99 is the last id that fits. The
// caller's buffer must hold the 8 bytes that snprintf is told of.
bool ImageName(uint64_t image_id, char* name) {
  if (image_id > 99) return false;
  std::snprintf(name, 8, "IMG%02ld", static_cast<long>(image_id));
  return true;
}

}  // namespace

// Nothing is sent here: the record waits in the object until Start writes it to the board. Word 0
// is the trigger mask, word 2 the rounds, word 3 the pattern count, and the patterns follow from
// word 4.
BrixResult OldDeviceImpl::SetProjectionRecord(const ProjectionRecord record) {
  std::memcpy(projection, record, sizeof(projection));
  return BrixResult_Success;
}

BrixResult OldDeviceImpl::WriteRegister(uint16_t address, uint16_t value) {
  uint8_t pair[4];
  Put16(pair, address);
  Put16(pair + 2, value);
  CommandResponse response;
  // No reply bytes are asked for, so the result of the command alone tells whether the write went
  // through.
  return Simple(&port, 1, pair, 4, &response, 0);
}

BrixResult OldDeviceImpl::ReadRegister(uint16_t address, uint16_t* value) {
  if (value == nullptr) return BrixResult_Failure;
  uint8_t pair[4] = {};
  Put16(pair, address);
  CommandResponse response;
  // The request has the same address and value layout as a write, with the value left zero; the
  // reply repeats that layout, which puts the value at offset 2.
  const BrixResult result = Simple(&port, 2, pair, 4, &response, 4);
  if (result == BrixResult_Success) *value = Get16(response.payload + 2);
  return result;
}

BrixResult OldDeviceImpl::GetStatus(uint32_t* status) {
  if (status == nullptr) return BrixResult_Failure;
  uint16_t value = 0;
  const BrixResult result = ReadRegister(kRegStatus, &value);
  if (result == BrixResult_Success) *status = value;
  return result;
}

// Reads all the projection registers in one command: 3 settings and 32 patterns make 35 pairs of 4
// bytes, and the value of pair n stands at offset 4n + 2 of the reply.
BrixResult OldDeviceImpl::GetProjection(ProjectionRecord record) {
  if (record == nullptr) return BrixResult_Failure;
  uint8_t pairs[35 * 4] = {};
  Put16(pairs, kRegTriggerMask);
  Put16(pairs + 4, kRegRounds);
  Put16(pairs + 8, kRegPatternCount);
  // Pattern registers lie 0x100 apart, so the last one, i = 31, is at 0x7F00.
  for (int i = 0; i < kMaxPatterns; ++i) Put16(pairs + 12 + 4 * i, static_cast<uint16_t>(kRegPatternBase + i * 0x100));
  CommandResponse response;
  const BrixResult result = Simple(&port, 2, pairs, sizeof(pairs), &response, sizeof(pairs));
  if (result != BrixResult_Success) return result;
  // Word 1 has no register and is not written, nor are the pattern words past the count; they keep
  // what the caller had there.
  record[0] = Get16(response.payload + 2);
  record[2] = Get16(response.payload + 6);
  record[3] = Get16(response.payload + 10);
  // The count comes from the board, while the reply and the record have room for 32 patterns.
  // Without this limit a larger number would index past both.
  const int count = std::min<int>(record[3], kMaxPatterns);
  for (int i = 0; i < count; ++i) record[4 + i] = Get16(response.payload + 14 + 4 * i);
  return BrixResult_Success;
}

BrixResult OldDeviceImpl::SetBrightness(int value) {
  // Keeps the low byte, so 300 is sent as 44.
  const auto byte = static_cast<uint8_t>(value & 0xFF);
  return SetBrightnessRGB(byte, byte, byte);
}

BrixResult OldDeviceImpl::SetBrightnessRGB(uint8_t red, uint8_t green, uint8_t blue) {
  const uint8_t rgb[3] = {red, green, blue};
  CommandResponse response;
  return Simple(&port, 6, rgb, 3, &response, 0);
}

BrixResult OldDeviceImpl::GetBrightness(uint8_t* value) {
  if (value == nullptr) return BrixResult_Failure;
  uint8_t r = 0, g = 0, b = 0;
  const BrixResult result = GetBrightnessRGB(&r, &g, &b);
  if (result != BrixResult_Success) return result;
  // One number can't describe channels that differ, so such a board gives a failure here and has
  // to be read with GetBrightnessRGB.
  if (r != g || g != b) return BrixResult_Failure;
  *value = r;
  return BrixResult_Success;
}

BrixResult OldDeviceImpl::GetBrightnessRGB(uint8_t* red, uint8_t* green, uint8_t* blue) {
  if (red == nullptr || green == nullptr || blue == nullptr) return BrixResult_Failure;
  CommandResponse response;
  const BrixResult result = Simple(&port, 7, nullptr, 0, &response, 3);
  if (result != BrixResult_Success) return result;
  *red = response.payload[0];
  *green = response.payload[1];
  *blue = response.payload[2];
  return BrixResult_Success;
}

BrixResult OldDeviceImpl::SetIlluminationTime(uint32_t microseconds, uint32_t* sent) {
  const uint32_t value = std::clamp<uint32_t>(microseconds, 3000, 1000000);
  uint8_t payload[4];
  Put32(payload, value);
  CommandResponse response;
  const BrixResult result = Simple(&port, 8, payload, 4, &response, 0);
  // Written whether or not the command succeeded, so it tells what was attempted: a request for
  // 500 reports 3000.
  if (sent != nullptr) *sent = value;
  return result;
}

BrixResult OldDeviceImpl::GetIlluminationTime(uint32_t* microseconds) {
  if (microseconds == nullptr) return BrixResult_Failure;
  CommandResponse response;
  const BrixResult result = Simple(&port, 9, nullptr, 0, &response, 4);
  if (result == BrixResult_Success) *microseconds = Get32(response.payload);
  return result;
}

BrixResult OldDeviceImpl::SetColor(uint32_t color) {
  const uint8_t bits = static_cast<uint8_t>(color & 0xF);
  CommandResponse response;
  return Simple(&port, 11, &bits, 1, &response, 0);
}

BrixResult OldDeviceImpl::GetColor(uint8_t* color) {
  if (color == nullptr) return BrixResult_Failure;
  CommandResponse response;
  const BrixResult result = Simple(&port, 12, nullptr, 0, &response, 1);
  if (result == BrixResult_Success) *color = response.payload[0] & 7;
  return result;
}

BrixResult OldDeviceImpl::GetTemperature(float* degrees) {
  if (degrees == nullptr) return BrixResult_Failure;
  CommandResponse response;
  // A failed command and a short reply both come back as an I/O error, whatever the original code
  // was.
  if (Simple(&port, 13, nullptr, 0, &response, 4) != BrixResult_Success) return BrixResult_IoError;
  // The board sends signed tenths of a degree: 253 means 25.3, and the cast brings back values
  // below zero.
  const auto tenths = static_cast<int32_t>(Get32(response.payload));
  // Taken as the absence of a reading, not as -99.9 degrees.
  if (tenths == -999) return BrixResult_IoError;
  *degrees = static_cast<float>(tenths / 10.0);
  return BrixResult_Success;
}

BrixResult OldDeviceImpl::GetInfo(uint16_t item, uint8_t* value) {
  if (value == nullptr) return BrixResult_Failure;
  const uint8_t byte = static_cast<uint8_t>(item);
  CommandResponse response;
  const BrixResult result = Simple(&port, 14, &byte, 1, &response, 1);
  if (result == BrixResult_Success && item == 3) *value = response.payload[0];
  return result;
}

// The qualifier is needed because the member hides the free function of the same name; the port
// converts to a CommandChannel on the way.
BrixResult OldDeviceImpl::GetFileSize(const char* file, uint32_t* size) { return Pelto::GetFileSize(port, file, size); }

BrixResult OldDeviceImpl::ReadDeviceFile(uint8_t* buffer, uint32_t buffer_size, uint32_t* read) {
  return ReadNamedFile("DDATA", buffer, buffer_size, read);
}
BrixResult OldDeviceImpl::ReadUserDataFile(uint8_t* buffer, uint32_t buffer_size, uint32_t* read) {
  return ReadNamedFile("UDATA", buffer, buffer_size, read);
}
BrixResult OldDeviceImpl::ReadNamedFile(const char* file, uint8_t* buffer, uint32_t buffer_size, uint32_t* read) {
  if (file == nullptr || buffer == nullptr || read == nullptr) return BrixResult_Failure;
  // The chunk size is the one the scan recorded and Open copied, so it matches what the board
  // reported or was assumed to take.
  return GetUserFile(port, file, buffer, buffer_size, read, file_sector_size);
}
BrixResult OldDeviceImpl::WriteDeviceFile(const uint8_t* data, uint32_t size) {
  return WriteNamedFile("DDATA", data, size, nullptr);
}
BrixResult OldDeviceImpl::WriteUserDataFile(const uint8_t* data, uint32_t size) {
  return WriteNamedFile("UDATA", data, size, nullptr);
}
BrixResult OldDeviceImpl::WriteNamedFile(const char* file, const uint8_t* data, uint32_t size, float* progress) {
  if (file == nullptr || data == nullptr) return BrixResult_Failure;
  return SetUserFile(port, file, data, size, file_sector_size, progress);
}

BrixResult OldDeviceImpl::GetImageData(uint64_t image_id, uint8_t* buffer, uint32_t buffer_size, uint32_t* read) {
  char file[8];
  // The id is checked before any traffic; after that an image is moved like an ordinary named
  // file.
  if (!ImageName(image_id, file)) {
    ZELK_LOG_ERROR("imageID should be 0 - 99!\n");
    return BrixResult_Failure;
  }
  return ReadNamedFile(file, buffer, buffer_size, read);
}

BrixResult OldDeviceImpl::SetImageData(uint64_t image_id, const uint8_t* data, uint32_t size, float* progress) {
  char file[8];
  if (!ImageName(image_id, file)) {
    ZELK_LOG_ERROR("imageID should be 0 - 99!\n");
    return BrixResult_Failure;
  }
  return WriteNamedFile(file, data, size, progress);
}

BrixResult GetInfoItem3(const CommandChannel& channel, uint8_t* value) {
  if (value == nullptr) return BrixResult_Failure;
  CommandRequest request;
  request.id = 14;
  request.length = 1;
  request.payload[0] = 3;
  CommandResponse response;
  const BrixResult result = channel.Send(request, &response);
  // A board that does not know the command counts as having 0 here, which lets ProbeBoard go on to
  // read its document.
  if (result == BrixResult_NotSupported) {
    *value = 0;
    return BrixResult_Success;
  }
  if (result != BrixResult_Success) return result;
  if (response.length < 1) return BrixResult_BadData;
  *value = response.payload[0];
  return BrixResult_Success;
}

BrixResult GetSectorSize(const CommandChannel& channel, bool network, uint32_t* size) {
  if (size == nullptr) return BrixResult_Failure;
  CommandRequest request;
  request.id = 16;
  CommandResponse response;
  BrixResult result = channel.Send(request, &response);
  // Unlike GetInfoItem3, this fills in a fallback size but still returns NotSupported, so a caller
  // can use the size and yet tell that the board did not supply it.
  if (result == BrixResult_NotSupported) {
    *size = network ? 1024 : 4096;
    return result;
  }
  if (result == BrixResult_Success && response.length < 4) result = BrixResult_BadData;
  if (result == BrixResult_Success) *size = Get32(response.payload);
  return result;
}

BrixResult NetworkConfig(const OldDeviceRecord& record, uint32_t method, const char* ip, const char* netmask,
                         const char* gateway, uint8_t* result) {
  // Works from a scan record and needs no open device, but the record must come from the network
  // scan, since a serial one has no filled socket part.
  if (record.kind != kDevicePortTcp) return BrixResult_Failure;
  if (SocketPort_NetworkConfig(method, ip, netmask, gateway, result, record.socket) != 0) {
    ZELK_LOG_ERROR("SocketPort_NetworkConfig return error!\n");
    return BrixResult_Failure;
  }
  return BrixResult_Success;
}

}  // namespace Zelk::Pelto
