#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board/brix.h"

namespace Zelk {

// The smallest board: every operation succeeds and does nothing; only the open state, which the
// records and the parameter store look at, can be set.
class FakeBrix : public Brix {
 public:
  // Leaves `open` as it is, and so does Close(): after Close(), IsOpen() still returns true unless
  // the test has cleared the flag.
  int Open() override { return 0; }
  bool IsOpen() override { return open; }
  bool IsPortOpen() override { return open; }
  int Close() override { return 0; }
  int Reserved4() override { return 0; }
  int SetIp(BrixNetworkConfig&) override { return 0; }
  // The getters write nothing to their outputs, so callers must initialise them: a temperature
  // preset to 20 is still 20 afterwards.
  int GetCalibrationInfo(std::int32_t, CalibrationInfo*) override { return 0; }
  int GetTemperature(std::int32_t, float*) override { return 0; }
  int TriggerProjector() override { return 0; }
  int TriggerCameraAndProjector() override { return 0; }
  int StopTrigger() override { return 0; }
  int GetTriggerStatus(std::int32_t*) override { return 0; }
  int WriteFile(const char*, const std::uint8_t*, std::int32_t, float*) override { return 0; }
  int Reserved13() override { return 0; }
  int UpdateFirmware(const std::uint8_t*, std::int32_t, float*) override { return 0; }
  int UpdateEncryptFirmware(const std::uint8_t*, std::int32_t, std::string*, std::vector<float>*) override { return 0; }
  int SetBrixInfo(const BrixInfo&) override { return 0; }
  int SetCalibrationInfo(const CalibrationInfo&) override { return 0; }
  int SetLaserDelay(const std::vector<std::int32_t>&) override { return 0; }
  int GetLaserDelay(std::vector<std::int32_t>*) override { return 0; }

  // Starts true, so a new fake counts as open without a call to Open().
  bool open = true;
};

}  // namespace Zelk
