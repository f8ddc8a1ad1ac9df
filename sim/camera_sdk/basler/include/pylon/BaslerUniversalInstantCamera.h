#pragma once

// The universal instant camera of Basler USB3 and GigE cameras: it opens a device, offers its node
// map, and, once grabbing with its own grab loop, calls the registered image event handlers for every
// frame on the grab loop's thread.

#include <cstddef>
#include <memory>

#include "pylon/PylonIncludes.h"
#include "pylon/grab_result.h"

namespace Pylon {

class CBaslerUniversalInstantCamera;

// Receives an instant camera's frames. The camera calls its handlers one at a time, on its grab loop's
// thread; a handler registered with Cleanup_Delete is destroyed through DestroyImageEventHandler when
// it is deregistered or the camera is destroyed.
class PYLON_SIM_API CBaslerUniversalImageEventHandler {
 public:
  virtual void OnImagesSkipped(CBaslerUniversalInstantCamera& camera, size_t count_of_skipped_images);
  virtual void OnImageGrabbed(CBaslerUniversalInstantCamera& camera, const CBaslerUniversalGrabResultPtr& result);
  virtual void OnImageEventHandlerRegistered(CBaslerUniversalInstantCamera& camera);
  virtual void OnImageEventHandlerDeregistered(CBaslerUniversalInstantCamera& camera);
  virtual void DestroyImageEventHandler();
  virtual ~CBaslerUniversalImageEventHandler();
};

enum ECleanup { Cleanup_None, Cleanup_Delete };
enum ERegistrationMode { RegistrationMode_Append, RegistrationMode_ReplaceAll };
enum EGrabStrategy { GrabStrategy_OneByOne, GrabStrategy_LatestImageOnly };
enum EGrabLoop { GrabLoop_ProvidedByInstantCamera, GrabLoop_ProvidedByUser };

// The stream grabber's parameters: buffer limits, and the GigE stream's statistics.
class PYLON_SIM_API CBaslerUniversalStreamParams {
 public:
  CIntegerParameter MaxBufferSize;
  CIntegerParameter NumMaxQueuedUrbs;
  CIntegerParameter Statistic_Resend_Request_Count;
  CIntegerParameter Statistic_Resend_Packet_Count;
  CIntegerParameter Statistic_Failed_Packet_Count;
  CIntegerParameter Statistic_Failed_Buffer_Count;
};

// The transport layer's parameters of one device (GigE: the heartbeat time-out in milliseconds).
class PYLON_SIM_API CBaslerUniversalTLParams {
 public:
  CIntegerParameter HeartbeatTimeout;
};

class PYLON_SIM_API CBaslerUniversalInstantCamera {
  class Impl;
  std::unique_ptr<Impl> impl_;

 public:
  // Takes over `device`: with Cleanup_Delete the camera destroys it when it is destroyed itself.
  explicit CBaslerUniversalInstantCamera(IPylonDevice* device, ECleanup cleanup = Cleanup_Delete);
  ~CBaslerUniversalInstantCamera();
  CBaslerUniversalInstantCamera(const CBaslerUniversalInstantCamera&) = delete;
  CBaslerUniversalInstantCamera& operator=(const CBaslerUniversalInstantCamera&) = delete;

  void Open();
  bool IsOpen() const;
  // Stops grabbing first.
  void Close();
  const CDeviceInfo& GetDeviceInfo() const;
  GenApi::INodeMap& GetNodeMap();
  CBaslerUniversalStreamParams& GetStreamGrabberParams();
  CBaslerUniversalTLParams& GetTLParams();

  void RegisterImageEventHandler(CBaslerUniversalImageEventHandler* handler, ERegistrationMode mode, ECleanup cleanup);
  // Waits for a call of the handler in progress; false when the handler was not registered.
  bool DeregisterImageEventHandler(CBaslerUniversalImageEventHandler* handler);

  // Starts the camera's acquisition; with GrabLoop_ProvidedByInstantCamera a thread of the camera's
  // own retrieves the frames and hands each to the handlers.
  void StartGrabbing(EGrabStrategy strategy = GrabStrategy_OneByOne, EGrabLoop loop = GrabLoop_ProvidedByUser);
  // Stops acquisition and joins the grab loop; no handler is called afterwards.
  void StopGrabbing();
  bool IsGrabbing() const;
  void ExecuteSoftwareTrigger();
  // The camera can tell when it waits for a frame trigger.
  bool CanWaitForFrameTriggerReady() const;
  bool IsCameraDeviceRemoved() const;
  // Closes the camera and destroys the device it holds.
  void DestroyDevice();

  // Frame buffers the instant camera allocates, and how many of them may be queued at once.
  CIntegerParameter MaxNumBuffer;
  CIntegerParameter MaxNumQueuedBuffer;
};

}  // namespace Pylon
