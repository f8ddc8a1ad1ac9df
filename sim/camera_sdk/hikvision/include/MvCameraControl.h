#ifndef ZELK_SIM_MV_CAMERA_CONTROL_H
#define ZELK_SIM_MV_CAMERA_CONTROL_H

/*
 * The Hikvision MvCameraControl interface as libZelk calls it, served by the simulated cameras of a
 * rig (sim/camera_sdk/common). It declares only the functions, records and values the Hikvision
 * backend and the camera IP list use. Every function answers a status: MV_OK or one of the MV_E_
 * values below.
 *
 * The rig is found through the environment variable ZELK_SIM_RIG, read by this layer.
 */

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MV_CC_API __attribute__((visibility("default")))

/* Status values. */
#define MV_OK 0x00000000
#define MV_E_INVALID_HANDLE 0x80000000  /* no handle, or a handle that was destroyed */
#define MV_E_NOT_SUPPORTED 0x80000001   /* the camera has no such feature or function */
#define MV_E_BUFFER_SMALL 0x80000002    /* the caller's buffer cannot hold the result */
#define MV_E_CALL_ORDER 0x80000003      /* the device is not open, or not grabbing */
#define MV_E_PARAMETER 0x80000004       /* a null pointer, an unknown entry, a bad value */
#define MV_E_NO_DATA 0x80000007         /* no frame within the time-out */
#define MV_E_GENERAL 0x80000100         /* the camera refused */
#define MV_E_OUT_OF_RANGE 0x80000102    /* beyond the feature's limits or off its increment */
#define MV_E_WRONG_KIND 0x80000103      /* the feature is of another kind */
#define MV_E_NOT_IMPLEMENTED 0x80000200 /* the camera does not allow the access (read-only) */
#define MV_E_ACCESS_DENIED 0x80000203   /* the device is held by another owner */
#define MV_E_NETER 0x80000206           /* the device is gone from its link */

/* Transport layers, as bits of an enumeration mask. */
#define MV_GIGE_DEVICE 0x00000001
#define MV_USB_DEVICE 0x00000004

/* Access modes of MV_CC_OpenDevice and MV_CC_IsDeviceAccessible. */
#define MV_ACCESS_Exclusive 1

/* Addressing of a GigE camera: MV_GIGE_SetIpConfig modes, and the bits of nIpCfgCurrent. */
#define MV_IP_CFG_STATIC 0x00000001
#define MV_IP_CFG_DHCP 0x00000002
#define MV_IP_CFG_LLA 0x00000004

#define MV_MAX_DEVICE_NUM 256
#define MV_MAX_SYMBOLIC_NUM 64
#define MV_MAX_SYMBOLIC_LEN 64

/* Pixel types (GenICam numbering); the HB types are frames compressed by the camera. */
enum MvGvspPixelType {
  PixelType_Gvsp_Undefined = 0,
  PixelType_Gvsp_Mono8 = 0x01080001,
  PixelType_Gvsp_BayerRG8 = 0x01080009,
  PixelType_Gvsp_RGB8_Packed = 0x02180014,
  PixelType_Gvsp_BGR8_Packed = 0x02180015,
  PixelType_Gvsp_HB_Mono8 = (int)0x81080001,
  PixelType_Gvsp_HB_BayerRG8 = (int)0x81080009,
};

typedef struct _MV_GIGE_DEVICE_INFO_ {
  unsigned int nIpCfgOption;  /* addressing modes the camera offers (MV_IP_CFG_ bits) */
  unsigned int nIpCfgCurrent; /* addressing modes in force (MV_IP_CFG_ bits) */
  unsigned int nCurrentIp;    /* first field of the dotted address in the high byte */
  unsigned int nCurrentSubNetMask;
  unsigned int nDefultGateWay;
  unsigned char chManufacturerName[32];
  unsigned char chModelName[32];
  unsigned char chDeviceVersion[32];
  unsigned char chManufacturerSpecificInfo[48];
  unsigned char chSerialNumber[16];
  unsigned char chUserDefinedName[16];
  unsigned int nNetExport; /* the host interface's address the camera was seen through */
  unsigned int nReserved[4];
} MV_GIGE_DEVICE_INFO;

typedef struct _MV_USB3_DEVICE_INFO_ {
  unsigned char CrtlInEndPoint;
  unsigned char CrtlOutEndPoint;
  unsigned char StreamEndPoint;
  unsigned char EventEndPoint;
  unsigned short idVendor;
  unsigned short idProduct;
  unsigned int nDeviceNumber;
  unsigned char chDeviceGUID[64];
  unsigned char chVendorName[64];
  unsigned char chModelName[64];
  unsigned char chFamilyName[64];
  unsigned char chDeviceVersion[64];
  unsigned char chManufacturerName[64];
  unsigned char chSerialNumber[64];
  unsigned char chUserDefinedName[64];
  unsigned int nbcdUSB;
  unsigned int nDeviceAddress;
  unsigned int nReserved[2];
} MV_USB3_DEVICE_INFO;

/* One enumerated device: 572 bytes. */
typedef struct _MV_CC_DEVICE_INFO_ {
  unsigned short nMajorVer;
  unsigned short nMinorVer;
  unsigned int nMacAddrHigh;
  unsigned int nMacAddrLow;
  unsigned int nTLayerType; /* MV_GIGE_DEVICE or MV_USB_DEVICE */
  unsigned int nReserved[4];
  union {
    MV_GIGE_DEVICE_INFO stGigEInfo;
    MV_USB3_DEVICE_INFO stUsb3VInfo;
  } SpecialInfo;
} MV_CC_DEVICE_INFO;

typedef struct _MV_CC_DEVICE_INFO_LIST_ {
  unsigned int nDeviceNum;
  MV_CC_DEVICE_INFO* pDeviceInfo[MV_MAX_DEVICE_NUM];
} MV_CC_DEVICE_INFO_LIST;

typedef struct _MVCC_INTVALUE_ {
  unsigned int nCurValue;
  unsigned int nMax;
  unsigned int nMin;
  unsigned int nInc;
  unsigned int nReserved[4];
} MVCC_INTVALUE;

typedef struct _MVCC_FLOATVALUE_ {
  float fCurValue;
  float fMax;
  float fMin;
  unsigned int nReserved[4];
} MVCC_FLOATVALUE;

typedef struct _MVCC_ENUMVALUE_ {
  unsigned int nCurValue;
  unsigned int nSupportedNum;
  unsigned int nSupportValue[MV_MAX_SYMBOLIC_NUM];
  unsigned int nReserved[4];
} MVCC_ENUMVALUE;

/* What MV_CC_GetOneFrameTimeout tells of a frame. */
typedef struct _MV_FRAME_OUT_INFO_EX_ {
  unsigned short nWidth;
  unsigned short nHeight;
  enum MvGvspPixelType enPixelType;
  unsigned int nFrameNum;     /* frames sent since the device was opened */
  unsigned int nFrameCounter; /* the camera's trigger counter; 0 when the camera keeps none */
  unsigned int nFrameLen;     /* bytes written into the caller's buffer */
  unsigned int nLostPacket;   /* packets missing from the frame; valid whatever the status */
  uint64_t nTimeStamp;        /* start of the exposure, nanoseconds */
  unsigned int nReserved[8];
} MV_FRAME_OUT_INFO_EX;

typedef struct _MV_CC_HB_DECODE_PARAM_ {
  unsigned char* pSrcBuf;
  unsigned int nSrcLen;
  unsigned int nWidth;  /* filled by the decoder */
  unsigned int nHeight; /* filled by the decoder */
  unsigned char* pDstBuf;
  unsigned int nDstBufSize;
  unsigned int nDstBufLen; /* bytes the decoder wrote */
  enum MvGvspPixelType enDstPixelType;
  unsigned int nReserved[4];
} MV_CC_HB_DECODE_PARAM;

typedef struct _MV_CC_PIXEL_CONVERT_PARAM_ {
  unsigned short nWidth;
  unsigned short nHeight;
  enum MvGvspPixelType enSrcPixelType;
  unsigned char* pSrcData;
  unsigned int nSrcDataLen;
  enum MvGvspPixelType enDstPixelType;
  unsigned char* pDstBuffer;
  unsigned int nDstLen; /* bytes the conversion wrote */
  unsigned int nDstBufferSize;
  unsigned int nRes[4];
} MV_CC_PIXEL_CONVERT_PARAM;

/* Gamma of the Bayer conversion: type 1 applies one gamma value. */
typedef struct _MV_CC_GAMMA_PARAM_ {
  unsigned int enGammaType;
  float fGammaValue;
  unsigned char* pGammaCurveBuf;
  unsigned int nGammaCurveBufLen;
  unsigned int nRes[8];
} MV_CC_GAMMA_PARAM;

enum MV_XML_InterfaceType {
  IFT_IValue = 0,
  IFT_IInteger = 2,
  IFT_IBoolean = 3,
  IFT_ICommand = 4,
  IFT_IFloat = 5,
  IFT_IString = 6,
  IFT_IEnumeration = 9,
};

typedef struct _MV_XML_NODE_FEATURE_ {
  enum MV_XML_InterfaceType enType;
  char strName[64];
  unsigned int nReserved[4];
} MV_XML_NODE_FEATURE;

/* The entries of an enumeration feature, as MV_XML_GetNodeFeature describes it. */
typedef struct _MV_XML_FEATURE_Enumeration_ {
  char strName[64];
  char strCurrentSymbolic[MV_MAX_SYMBOLIC_LEN];
  int nSymbolicNum;
  char strSymbolic[MV_MAX_SYMBOLIC_NUM][MV_MAX_SYMBOLIC_LEN];
  int64_t nValue;
  unsigned int nReserved[4];
} MV_XML_FEATURE_Enumeration;

/* Enumeration and handles. */
MV_CC_API int MV_CC_EnumDevices(unsigned int nTLayerType, MV_CC_DEVICE_INFO_LIST* pstDevList);
MV_CC_API bool MV_CC_IsDeviceAccessible(MV_CC_DEVICE_INFO* pstDevInfo, unsigned int nAccessMode);
MV_CC_API int MV_CC_CreateHandle(void** handle, const MV_CC_DEVICE_INFO* pstDevInfo);
MV_CC_API int MV_CC_DestroyHandle(void* handle);
MV_CC_API int MV_CC_OpenDevice(void* handle, unsigned int nAccessMode, unsigned short nSwitchoverKey);
MV_CC_API int MV_CC_CloseDevice(void* handle);
MV_CC_API bool MV_CC_IsDeviceConnected(void* handle);

/* Features by name. */
MV_CC_API int MV_CC_GetIntValue(void* handle, const char* strKey, MVCC_INTVALUE* pstIntValue);
MV_CC_API int MV_CC_SetIntValue(void* handle, const char* strKey, unsigned int nValue);
MV_CC_API int MV_CC_GetFloatValue(void* handle, const char* strKey, MVCC_FLOATVALUE* pstFloatValue);
MV_CC_API int MV_CC_SetFloatValue(void* handle, const char* strKey, float fValue);
MV_CC_API int MV_CC_GetEnumValue(void* handle, const char* strKey, MVCC_ENUMVALUE* pstEnumValue);
MV_CC_API int MV_CC_SetEnumValue(void* handle, const char* strKey, unsigned int nValue);
MV_CC_API int MV_CC_SetEnumValueByString(void* handle, const char* strKey, const char* sValue);
MV_CC_API int MV_CC_GetBoolValue(void* handle, const char* strKey, bool* pBoolValue);
MV_CC_API int MV_CC_SetBoolValue(void* handle, const char* strKey, bool bValue);
MV_CC_API int MV_CC_SetCommandValue(void* handle, const char* strKey);
MV_CC_API int MV_XML_GetNodeFeature(void* handle, MV_XML_NODE_FEATURE* pstNode, void* pstFeature);

/* Shortcuts to single features. */
MV_CC_API int MV_CC_SetPixelFormat(void* handle, unsigned int nValue);
MV_CC_API int MV_CC_SetExposureAutoMode(void* handle, unsigned int nValue); /* 0 off, 2 continuous */
MV_CC_API int MV_CC_SetBalanceWhiteAuto(void* handle, unsigned int nValue); /* 0 off, 1 continuous */
MV_CC_API int MV_CC_SetBalanceRatioRed(void* handle, unsigned int nValue);  /* 1024 is a gain of 1 */
MV_CC_API int MV_CC_SetBalanceRatioGreen(void* handle, unsigned int nValue);
MV_CC_API int MV_CC_SetBalanceRatioBlue(void* handle, unsigned int nValue);
MV_CC_API int MV_CC_GetBalanceRatioRed(void* handle, MVCC_INTVALUE* pstValue);
MV_CC_API int MV_CC_GetBalanceRatioGreen(void* handle, MVCC_INTVALUE* pstValue);
MV_CC_API int MV_CC_GetBalanceRatioBlue(void* handle, MVCC_INTVALUE* pstValue);

/* Camera user memory. */
MV_CC_API int MV_CC_ReadMemory(void* handle, void* pBuffer, int64_t nAddress, int64_t nLength);
MV_CC_API int MV_CC_WriteMemory(void* handle, const void* pBuffer, int64_t nAddress, int64_t nLength);

/* Grabbing: frames wait in up to the image node count of buffers until they are fetched. */
MV_CC_API int MV_CC_SetImageNodeNum(void* handle, unsigned int nNum);
MV_CC_API int MV_CC_StartGrabbing(void* handle);
MV_CC_API int MV_CC_StopGrabbing(void* handle);
MV_CC_API int MV_CC_GetOneFrameTimeout(void* handle, unsigned char* pData, unsigned int nDataSize,
                                       MV_FRAME_OUT_INFO_EX* pstFrameInfo, unsigned int nMsec);
MV_CC_API int MV_CC_ClearImageBuffer(void* handle);
MV_CC_API int MV_CC_HB_Decode(void* handle, MV_CC_HB_DECODE_PARAM* pstDecodeParam);

/* Pixel conversion. */
MV_CC_API int MV_CC_ConvertPixelType(void* handle, MV_CC_PIXEL_CONVERT_PARAM* pstCvtParam);
MV_CC_API int MV_CC_SetBayerCvtQuality(void* handle, unsigned int nBayerCvtQuality);
MV_CC_API int MV_CC_SetBayerGammaParam(void* handle, MV_CC_GAMMA_PARAM* pstGammaParam);

/* GigE transport and addressing. */
MV_CC_API int MV_CC_GetOptimalPacketSize(void* handle); /* the packet size, or a status below 1 */
MV_CC_API int MV_GIGE_SetResend(void* handle, unsigned int bEnable, unsigned int nMaxResendPercent,
                                unsigned int nResendTimeout);
MV_CC_API int MV_GIGE_SetIpConfig(void* handle, unsigned int nType);
MV_CC_API int MV_GIGE_ForceIpEx(void* handle, unsigned int nIP, unsigned int nSubNetMask, unsigned int nDefaultGateWay);

#ifdef __cplusplus
}
#endif

#endif
