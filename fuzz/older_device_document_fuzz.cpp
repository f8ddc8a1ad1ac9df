// A device document ("DDATA") as an older board keeps it, JSON text or the older 16512-byte record
// (whose CRC is set right here, so that its decoder is reached): read as a scan reads it, taken into
// the device table and listed, then found by a board object that reads its calibration texts.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "board/brix_factory.h"
#include "board/pelto/device_system.h"
#include "board/pelto/old_device.h"
#include "board/pelto/pelto_brix.h"
#include "board/transport/pelto/crc16.h"
#include "quiet_log.h"

namespace {

using Zelk::Pelto::ScannedDevice;

ScannedDevice& Found() {
  static ScannedDevice device;
  return device;
}

// The scan finds the one serial-line device of this run.
Zelk::BrixResult ScanOne(ScannedDevice* results, int capacity, int* found, int) {
  *found = capacity > 0 ? 1 : 0;
  if (capacity > 0) results[0] = Found();
  return Zelk::BrixResult_Success;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace Zelk;
  std::vector<std::uint8_t> bytes(data, data + size);
  if (bytes.size() == Pelto::kLegacyDeviceDataSize) {
    const std::uint16_t crc = Pelto::CalcCRC16(bytes.data(), static_cast<int>(bytes.size()) - 2);
    bytes[bytes.size() - 2] = static_cast<std::uint8_t>(crc);
    bytes[bytes.size() - 1] = static_cast<std::uint8_t>(crc >> 8);
  }
  ScannedDevice& device = Found();
  device = ScannedDevice{};
  std::strcpy(device.record.name, "/dev/ttyUSB0");
  std::strcpy(device.record.serial.name, "/dev/ttyUSB0");
  device.record.kind = Pelto::kDevicePortSerial;
  device.record.sector_size = 4096;
  device.record.fw_date = 20211201;
  Pelto::DecodeDeviceData(bytes, device.record.name, false, &device.document);

  BRIX::SetScanFunctionForTesting(&ScanOne);
  BrixInfo infos[BRIX::BRIX_DEVICE_MAX_NUM];
  const std::int32_t listed = ListPeltoBrixInfos(infos, BRIX::BRIX_DEVICE_MAX_NUM);
  for (std::int32_t i = 0; i < listed; ++i) {
    Brix* brix = BrixCreate(infos[i]);
    if (brix == nullptr) continue;
    CalibrationInfo calibration;
    brix->GetCalibrationInfo(4, &calibration);
    brix->GetCalibrationInfo(2, &calibration);
    BrixDestroy(brix);
  }
  return 0;
}
