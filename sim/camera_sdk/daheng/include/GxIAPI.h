#pragma once

// The Daheng camera library as the library uses it: initialisation, the device list, opening by
// serial number, features by identifier, acquisition commands, the capture callback that the library
// calls on a thread of its own, and the last error of the calling thread.

#include <cstddef>
#include <cstdint>

#define GX_API extern "C" __attribute__((visibility("default")))

typedef int32_t GX_STATUS;
enum GX_STATUS_LIST {
  GX_STATUS_SUCCESS = 0,
  GX_STATUS_ERROR = -1,
  GX_STATUS_NOT_FOUND_TL = -2,
  GX_STATUS_NOT_FOUND_DEVICE = -3,
  GX_STATUS_OFFLINE = -4,
  GX_STATUS_INVALID_PARAMETER = -5,
  GX_STATUS_INVALID_HANDLE = -6,
  GX_STATUS_INVALID_CALL = -7,
  GX_STATUS_INVALID_ACCESS = -8,
  GX_STATUS_NEED_MORE_BUFFER = -9,
  GX_STATUS_ERROR_TYPE = -10,
  GX_STATUS_OUT_OF_RANGE = -11,
  GX_STATUS_NOT_IMPLEMENTED = -12,
  GX_STATUS_NOT_INIT_API = -13,
  GX_STATUS_TIMEOUT = -14,
};

typedef void* GX_DEV_HANDLE;

// Feature identifiers; the top digits tell the kind (1 integer, 2 float, 3 enumeration, 5 text,
// 7 command; 14 an integer of the data stream).
typedef int32_t GX_FEATURE_ID;
enum GX_FEATURE_ID_LIST {
  GX_STRING_DEVICE_MODEL_NAME = 0x50000001,
  GX_INT_DEVICE_LINK_SELECTOR = 0x10000008,
  GX_ENUM_DEVICE_LINK_THROUGHPUT_LIMIT_MODE = 0x30000009,
  GX_INT_DEVICE_LINK_THROUGHPUT_LIMIT = 0x1000000A,
  GX_DS_INT_STREAM_TRANSFER_SIZE = 0x14000010,
  GX_DS_INT_STREAM_TRANSFER_NUMBER_URB = 0x14000011,
  GX_INT_WIDTH_MAX = 0x100003EA,
  GX_INT_HEIGHT_MAX = 0x100003EB,
  GX_INT_OFFSET_X = 0x100003EC,
  GX_INT_OFFSET_Y = 0x100003ED,
  GX_INT_WIDTH = 0x100003EE,
  GX_INT_HEIGHT = 0x100003EF,
  GX_ENUM_PIXEL_COLOR_FILTER = 0x300003F5,
  GX_ENUM_PIXEL_FORMAT = 0x300003F6,
  GX_ENUM_ACQUISITION_MODE = 0x30000BB8,
  GX_COMMAND_ACQUISITION_START = 0x70000BB9,
  GX_COMMAND_ACQUISITION_STOP = 0x70000BBA,
  GX_ENUM_TRIGGER_MODE = 0x30000BBD,
  GX_COMMAND_TRIGGER_SOFTWARE = 0x70000BBE,
  GX_ENUM_TRIGGER_ACTIVATION = 0x30000BBF,
  GX_FLOAT_EXPOSURE_TIME = 0x20000BC1,
  GX_ENUM_EXPOSURE_AUTO = 0x30000BC2,
  GX_FLOAT_TRIGGER_FILTER_RAISING = 0x20000BC3,
  GX_ENUM_TRIGGER_SOURCE = 0x30000BC5,
  GX_ENUM_EXPOSURE_MODE = 0x30000BC6,
  GX_FLOAT_TRIGGER_DELAY = 0x20000BC8,
  GX_ENUM_ACQUISITION_FRAME_RATE_MODE = 0x30000BCE,
  GX_ENUM_ACQUISITION_STATUS_SELECTOR = 0x30000BD7,
  GX_ENUM_LINE_SELECTOR = 0x30000FA4,
  GX_ENUM_LINE_MODE = 0x30000FA5,
  GX_ENUM_LINE_SOURCE = 0x30000FA7,
  GX_ENUM_GAIN_AUTO = 0x30001388,
  GX_ENUM_GAIN_SELECTOR = 0x30001389,
  GX_ENUM_BALANCE_WHITE_AUTO = 0x3000138E,
  GX_ENUM_BALANCE_RATIO_SELECTOR = 0x3000138F,
  GX_FLOAT_BALANCE_RATIO = 0x20001390,
  GX_FLOAT_GAIN = 0x20001393,
  GX_FLOAT_AUTO_GAIN_MIN = 0x2000177C,
  GX_FLOAT_AUTO_GAIN_MAX = 0x2000177D,
  GX_FLOAT_AUTO_EXPOSURE_TIME_MIN = 0x2000177E,
  GX_FLOAT_AUTO_EXPOSURE_TIME_MAX = 0x2000177F,
  GX_INT_AWBROI_OFFSETX = 0x10001786,
  GX_INT_AWBROI_OFFSETY = 0x10001787,
  GX_INT_AWBROI_WIDTH = 0x10001788,
  GX_INT_AWBROI_HEIGHT = 0x10001789,
};

// Entry values of the enumerations the library writes.
enum GX_ENUM_VALUES {
  GX_ACQ_MODE_CONTINUOUS = 2,
  GX_ACQUISITION_FRAME_RATE_MODE_OFF = 0,
  GX_TRIGGER_MODE_OFF = 0,
  GX_TRIGGER_MODE_ON = 1,
  GX_TRIGGER_SOURCE_SOFTWARE = 0,
  GX_TRIGGER_SOURCE_LINE0 = 1,
  GX_TRIGGER_SOURCE_LINE1 = 2,
  GX_TRIGGER_SOURCE_LINE2 = 3,
  GX_TRIGGER_SOURCE_LINE3 = 4,
  GX_TRIGGER_ACTIVATION_FALLINGEDGE = 0,
  GX_TRIGGER_ACTIVATION_RISINGEDGE = 1,
  GX_EXPOSURE_MODE_TIMED = 1,
  GX_EXPOSURE_AUTO_OFF = 0,
  GX_EXPOSURE_AUTO_CONTINUOUS = 1,
  GX_GAIN_AUTO_OFF = 0,
  GX_GAIN_SELECTOR_ALL = 0,
  GX_BALANCE_WHITE_AUTO_OFF = 0,
  GX_BALANCE_WHITE_AUTO_CONTINUOUS = 1,
  GX_LINE_SELECTOR_LINE3 = 3,
  GX_LINE_MODE_OUTPUT = 1,
  GX_LINE_SOURCE_FRAME_TRIGGER_WAIT = 6,
  GX_DEVICE_LINK_THROUGHPUT_LIMIT_MODE_ON = 1,
  GX_ACQUISITION_STATUS_SELECTOR_FRAME_TRIGGER_WAIT = 1,
};

enum GX_PIXEL_FORMAT_ENTRY {
  GX_PIXEL_FORMAT_MONO8 = 0x01080001,
  GX_PIXEL_FORMAT_BAYER_RG8 = 0x01080009,
};

enum GX_DEVICE_CLASS_LIST {
  GX_DEVICE_CLASS_UNKNOWN = 0,
  GX_DEVICE_CLASS_USB2 = 1,
  GX_DEVICE_CLASS_GEV = 2,
  GX_DEVICE_CLASS_U3V = 3,
};

enum GX_ACCESS_STATUS { GX_ACCESS_STATUS_UNKNOWN = 0, GX_ACCESS_STATUS_READWRITE = 1, GX_ACCESS_STATUS_NOACCESS = 3 };

// One device of the list, 672 bytes; texts are NUL-terminated.
struct GX_DEVICE_BASE_INFO {
  char szVendorName[32];
  char szModelName[32];
  char szSN[32];
  char szDisplayName[128];
  char szDeviceID[64];
  char szUserID[64];
  int32_t accessStatus;  // GX_ACCESS_STATUS
  int32_t deviceClass;   // GX_DEVICE_CLASS_LIST
  char reserved[312];
};
static_assert(sizeof(GX_DEVICE_BASE_INFO) == 672, "a device record takes 672 bytes");

enum GX_OPEN_MODE { GX_OPEN_SN = 0, GX_OPEN_IP = 1, GX_OPEN_MAC = 2, GX_OPEN_INDEX = 3, GX_OPEN_USERID = 4 };
enum GX_ACCESS_MODE { GX_ACCESS_READONLY = 2, GX_ACCESS_CONTROL = 3, GX_ACCESS_EXCLUSIVE = 4 };

struct GX_OPEN_PARAM {
  char* pszContent;    // what openMode names: the serial number for GX_OPEN_SN
  int32_t openMode;    // GX_OPEN_MODE
  int32_t accessMode;  // GX_ACCESS_MODE
};

enum GX_FRAME_STATUS { GX_FRAME_STATUS_SUCCESS = 0, GX_FRAME_STATUS_INCOMPLETE = -1 };

// One frame as the capture callback receives it.
struct GX_FRAME_CALLBACK_PARAM {
  void* pUserParam;     // what the callback was registered with
  int32_t status;       // GX_FRAME_STATUS
  const void* pImgBuf;  // nImgSize bytes
  int32_t nImgSize;
  int32_t nWidth;
  int32_t nHeight;
  int32_t nPixelFormat;  // GX_PIXEL_FORMAT_ENTRY
  uint64_t nFrameID;
  uint64_t nTimestamp;
};

typedef void (*GXCaptureCallBack)(GX_FRAME_CALLBACK_PARAM* frame);

struct GX_INT_RANGE {
  int64_t nMin;
  int64_t nMax;
  int64_t nInc;
  int32_t reserved[8];
};

struct GX_FLOAT_RANGE {
  double dMin;
  double dMax;
  double dInc;
  char szUnit[8];
  bool bIncIsValid;
  int8_t reserved[31];
};

GX_API GX_STATUS GXInitLib();
// The status of the calling thread's last failure and its text: with pszErrText null only *pSize is
// set (the text's length with its NUL); otherwise *pSize must hold that length.
GX_API GX_STATUS GXGetLastError(GX_STATUS* pErrorCode, char* pszErrText, size_t* pSize);
GX_API GX_STATUS GXUpdateDeviceList(uint32_t* punNumDevices, uint32_t nTimeOut);
// The records of the last updated list; *pBufferSize holds the buffer's bytes.
GX_API GX_STATUS GXGetAllDeviceBaseInfo(GX_DEVICE_BASE_INFO* pDeviceInfo, size_t* pBufferSize);
GX_API GX_STATUS GXOpenDevice(GX_OPEN_PARAM* pOpenParam, GX_DEV_HANDLE* phDevice);
GX_API GX_STATUS GXCloseDevice(GX_DEV_HANDLE hDevice);
GX_API GX_STATUS GXIsImplemented(GX_DEV_HANDLE hDevice, GX_FEATURE_ID featureID, bool* pbIsImplemented);
GX_API GX_STATUS GXGetString(GX_DEV_HANDLE hDevice, GX_FEATURE_ID featureID, char* pszContent, size_t* pnSize);
GX_API GX_STATUS GXGetInt(GX_DEV_HANDLE hDevice, GX_FEATURE_ID featureID, int64_t* pnValue);
GX_API GX_STATUS GXSetInt(GX_DEV_HANDLE hDevice, GX_FEATURE_ID featureID, int64_t nValue);
GX_API GX_STATUS GXGetIntRange(GX_DEV_HANDLE hDevice, GX_FEATURE_ID featureID, GX_INT_RANGE* pIntRange);
GX_API GX_STATUS GXGetFloat(GX_DEV_HANDLE hDevice, GX_FEATURE_ID featureID, double* pdValue);
GX_API GX_STATUS GXSetFloat(GX_DEV_HANDLE hDevice, GX_FEATURE_ID featureID, double dValue);
GX_API GX_STATUS GXGetFloatRange(GX_DEV_HANDLE hDevice, GX_FEATURE_ID featureID, GX_FLOAT_RANGE* pFloatRange);
GX_API GX_STATUS GXGetEnum(GX_DEV_HANDLE hDevice, GX_FEATURE_ID featureID, int64_t* pnValue);
GX_API GX_STATUS GXSetEnum(GX_DEV_HANDLE hDevice, GX_FEATURE_ID featureID, int64_t nValue);
GX_API GX_STATUS GXSendCommand(GX_DEV_HANDLE hDevice, GX_FEATURE_ID featureID);
GX_API GX_STATUS GXSetAcqusitionBufferNumber(GX_DEV_HANDLE hDevice, uint64_t nBufferNum);
// The callback runs on the library's own thread, one frame at a time, while acquisition runs.
GX_API GX_STATUS GXRegisterCaptureCallback(GX_DEV_HANDLE hDevice, void* pUserParam, GXCaptureCallBack callBackFun);
// Returns once a callback in progress has ended.
GX_API GX_STATUS GXUnregisterCaptureCallback(GX_DEV_HANDLE hDevice);
