#pragma once

namespace Zelk {

// Named codes of the error table; other codes are used by number where they are set.
enum ErrorCode : int {
  Zelk_Error_OK = 0,
  Zelk_Error_SoloInvalid = 100,
  Zelk_Error_SoloNotOpen = 101,
  Zelk_Error_SoloCidInvalid = 104,
  Zelk_Error_SaveCaptureOptionsFailed = 106,
  Zelk_Error_LoadCaptureOptionsFailed = 107,
  Zelk_Error_CameraInvalid = 200,
  Zelk_Error_CameraNotOpen = 203,
  Zelk_Error_CameraNotExistent = 214,
  Zelk_Error_CameraTimeout = 215,
  Zelk_Error_ProjectorInvalid = 250,
  Zelk_Error_ProjectorNotOpen = 251,
  Zelk_Error_DeviceInvalid = 301,
  Zelk_Error_DuetInvalid = 350,
  Zelk_Error_DuetSystemInvalid = 354,
  Zelk_Error_OutOfRange = 400,
  Zelk_Error_NotSupportProperty = 401,
  Zelk_Error_Exception = 413,
  Zelk_Error_InvalidInput = 416,
  Zelk_Error_NullPointer = 417,
  Zelk_Error_GeneralError = 500,
  Zelk_Error_NotOffered = 501,  // a camera backend does not offer the operation
  Zelk_Error_JsonFileError_InvalidFormat = 601,
  Zelk_Error_JsonFileError_InvalidCameraID = 603,
  Zelk_Error_JsonFileError_InvalidCoordinate = 604,
  Zelk_Error_JsonFileError_InvalidSmoothLevel = 605,
  Zelk_Error_JsonFileError_BandwidthOutOfRange = 606,
};

// The table text of a code; "Zelk error!" for a code without an entry.
const char* ErrorCodeText(int code);

}  // namespace Zelk
