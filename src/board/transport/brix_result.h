#pragma once

namespace Zelk {

// Results of the board and transport layers; callers pass them up unchanged as the
// public last-error code.
enum BrixResult : int {
  BrixResult_Success = 0,
  BrixResult_Failure = 1,   // general failure, board or port not open
  BrixResult_Checksum = 2,  // checksum mismatch
  BrixResult_BadData = 3,   // invalid or incomplete JSON, bad frame, bad address text
  BrixResult_IoError = 4,   // input/output failure or unexpected board state
  BrixResult_NotConnected = 5,
  BrixResult_NotSupported = 6,
  BrixResult_InitFailed = 7,
  BrixResult_Timeout = 8,
  BrixResult_Overflow = 9,
  BrixResult_NotStandby = 10,
  BrixResult_KeyNotFound = 11,
  BrixResult_BindFailed = 12,
  BrixResult_UsbBusy = 13,
  BrixResult_PermissionDenied = 14,
};

}  // namespace Zelk
