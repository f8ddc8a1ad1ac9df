/*
 * Drives a simulated Basler camera through pylon's instant camera interface. The constructor ties
 * the device's shared SimCamera to a node map and parameter objects; Open takes the camera under
 * this layer's owner name, and StartGrabbing creates a GrabLoop whose callback ends in Deliver,
 * which passes the frame to the registered handlers. The existence of the loop is the grabbing
 * state, and handlers_mutex guards the handler list shared by the loop and the callers. Open must
 * come before StartGrabbing; the destructor ends the loop first, then releases handlers, camera
 * and device.
 */
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include "camera_nodes.h"
#include "grab_loop.h"
#include "pylon/BaslerUniversalInstantCamera.h"
#include "pylon_device.h"

namespace Pylon {

using Zelk::Sim::SimCamera;
using Zelk::Sim::SimStatus;
using Zelk::Sim::Basler::CameraNodeMap;
using Zelk::Sim::Basler::GrabLoop;
using Zelk::Sim::Basler::PylonDevice;
using Zelk::Sim::Basler::RaiseFor;
using Zelk::Sim::Basler::ValueNode;

namespace {

// A null device raises here too, since dynamic_cast turns null into null.
PylonDevice* OurDevice(IPylonDevice* device) {
  auto* ours = dynamic_cast<PylonDevice*>(device);
  if (ours == nullptr)
    throw GenICam::LogicalErrorException("The device was not created by the transport-layer factory");
  return ours;
}

}  // namespace

class CBaslerUniversalInstantCamera::Impl {
 public:
  Impl(IPylonDevice* device, ECleanup cleanup)
      : device(OurDevice(device)),
        owns_device(cleanup == Cleanup_Delete),
        camera(this->device->Camera()),
        node_map(camera) {
    const bool gige = camera->PortType() == 2;
    stream.MaxBufferSize = CIntegerParameter(&max_buffer_size);
    // Parameters left unassigned for a port type have no node, so using one raises:
    // NumMaxQueuedUrbs on a GigE camera, HeartbeatTimeout on a USB one.
    if (gige) {
      stream.Statistic_Resend_Request_Count = CIntegerParameter(&statistics.resend_requests);
      stream.Statistic_Resend_Packet_Count = CIntegerParameter(&statistics.resent_packets);
      stream.Statistic_Failed_Packet_Count = CIntegerParameter(&statistics.failed_packets);
      stream.Statistic_Failed_Buffer_Count = CIntegerParameter(&statistics.failed_buffers);
      transport.HeartbeatTimeout = CIntegerParameter(node_map.GetNode("GevHeartbeatTimeout"));
    } else {
      stream.NumMaxQueuedUrbs = CIntegerParameter(&num_max_queued_urbs);
    }
  }

  void Check(SimStatus status, const char* what) const {
    if (status != SimStatus::Ok) RaiseFor(status, what);
  }

  // Hands one frame to every handler, one at a time; a handler's exception stays with the loop.
  void Deliver(CBaslerUniversalInstantCamera& owner, const CBaslerUniversalGrabResultPtr& result) {
    // Held through the calls, so that deregistration waits for a call in progress. The mutex is
    // not recursive: a handler must not register or deregister handlers from within
    // OnImageGrabbed.
    std::lock_guard<std::mutex> lock(handlers_mutex);
    for (const Registration& r : handlers) {
      try {
        r.handler->OnImageGrabbed(owner, result);
      } catch (const std::exception&) {
      }
    }
  }

  void Release(CBaslerUniversalInstantCamera& owner, CBaslerUniversalImageEventHandler* handler, ECleanup cleanup) {
    // The notice comes first because the handler may be gone after DestroyImageEventHandler. With
    // Cleanup_None it stays the registrant's to destroy.
    handler->OnImageEventHandlerDeregistered(owner);
    if (cleanup == Cleanup_Delete) handler->DestroyImageEventHandler();
  }

  struct Registration {
    CBaslerUniversalImageEventHandler* handler;
    ECleanup cleanup;
  };

  // Declaration order matters: camera is initialised from device and node_map from camera, while
  // loop comes last so that it is destroyed before the statistics and handlers it uses.
  PylonDevice* device;
  const bool owns_device;
  std::shared_ptr<SimCamera> camera;
  CameraNodeMap node_map;
  bool open = false;
  ValueNode max_num_buffer{"MaxNumBuffer", 10, 1, 1024};
  ValueNode max_num_queued_buffer{"MaxNumQueuedBuffer", 10, 1, 1024};
  ValueNode max_buffer_size{"MaxBufferSize", 131072, 1, INT64_MAX};
  ValueNode num_max_queued_urbs{"NumMaxQueuedUrbs", 64, 1, 1024};
  Zelk::Sim::Basler::StreamStatistics statistics;
  CBaslerUniversalStreamParams stream;
  CBaslerUniversalTLParams transport;
  std::mutex handlers_mutex;
  std::vector<Registration> handlers;
  std::unique_ptr<GrabLoop> loop;
};

// The two public parameters point at nodes inside Impl, so impl_ has to be built before them.
CBaslerUniversalInstantCamera::CBaslerUniversalInstantCamera(IPylonDevice* device, ECleanup cleanup)
    : impl_(std::make_unique<Impl>(device, cleanup)),
      MaxNumBuffer(&impl_->max_num_buffer),
      MaxNumQueuedBuffer(&impl_->max_num_queued_buffer) {}

CBaslerUniversalInstantCamera::~CBaslerUniversalInstantCamera() {
  impl_->loop.reset();
  std::vector<Impl::Registration> handlers;
  {
    std::lock_guard<std::mutex> lock(impl_->handlers_mutex);
    // Swapped out so that the handlers' own code runs without the lock; the camera they are handed
    // still has its device at that point.
    handlers.swap(impl_->handlers);
  }
  for (const auto& r : handlers) impl_->Release(*this, r.handler, r.cleanup);
  if (impl_->device != nullptr) {
    if (impl_->open) impl_->camera->Close();
    if (impl_->owns_device) CTlFactory::GetInstance().DestroyDevice(impl_->device);
  }
}

void CBaslerUniversalInstantCamera::Open() {
  if (impl_->open) return;
  if (impl_->device == nullptr) throw GenICam::LogicalErrorException("The instant camera holds no device");
  const SimStatus status = impl_->camera->Open(Zelk::Sim::Basler::kOwner);
  if (status == SimStatus::Occupied) {
    throw GenICam::RuntimeException("Failed to open device: Device is exclusively opened by another client.");
  }
  impl_->Check(status, "DeviceOpen");
  if (impl_->camera->PortType() == 1 && impl_->camera->Link() == Zelk::Sim::UsbLink::Usb2) {
    // The link is checked on an opened camera, so a refusal has to close it again, or it would
    // stay occupied under this owner.
    impl_->camera->Close();
    throw GenICam::RuntimeException(
        "The device cannot be operated on an USB 2.0 port. The device requires an USB 3.0 compatible port.");
  }
  // Set last, so a failed Open leaves the camera closed and can be repeated.
  impl_->open = true;
}

bool CBaslerUniversalInstantCamera::IsOpen() const { return impl_->open; }

void CBaslerUniversalInstantCamera::Close() {
  if (!impl_->open) return;
  // If the camera refuses to stop, this raises and the camera stays open and grabbing.
  StopGrabbing();
  impl_->camera->Close();
  impl_->open = false;
}

const CDeviceInfo& CBaslerUniversalInstantCamera::GetDeviceInfo() const {
  if (impl_->device == nullptr) throw GenICam::LogicalErrorException("The instant camera holds no device");
  return impl_->device->GetDeviceInfo();
}

GenApi::INodeMap& CBaslerUniversalInstantCamera::GetNodeMap() { return impl_->node_map; }
CBaslerUniversalStreamParams& CBaslerUniversalInstantCamera::GetStreamGrabberParams() { return impl_->stream; }
CBaslerUniversalTLParams& CBaslerUniversalInstantCamera::GetTLParams() { return impl_->transport; }

void CBaslerUniversalInstantCamera::RegisterImageEventHandler(CBaslerUniversalImageEventHandler* handler,
                                                              ERegistrationMode mode, ECleanup cleanup) {
  if (handler == nullptr) throw GenICam::InvalidArgumentException("No image event handler given");
  std::vector<Impl::Registration> replaced;
  {
    std::lock_guard<std::mutex> lock(impl_->handlers_mutex);
    if (mode == RegistrationMode_ReplaceAll) replaced.swap(impl_->handlers);
    impl_->handlers.push_back(Impl::Registration{handler, cleanup});
  }
  // Runs after the lock is dropped, as Release calls handler code. Replaced handlers get their
  // notice before the new one gets its own.
  for (const auto& r : replaced) impl_->Release(*this, r.handler, r.cleanup);
  handler->OnImageEventHandlerRegistered(*this);
}

bool CBaslerUniversalInstantCamera::DeregisterImageEventHandler(CBaslerUniversalImageEventHandler* handler) {
  Impl::Registration found{nullptr, Cleanup_None};
  {
    std::lock_guard<std::mutex> lock(impl_->handlers_mutex);
    auto& handlers = impl_->handlers;
    // Takes the first match only. Registration does not look for duplicates, so a handler appended
    // twice is called twice per frame and needs two calls here to be removed fully.
    const auto at = std::find_if(handlers.begin(), handlers.end(),
                                 [&](const Impl::Registration& r) { return r.handler == handler; });
    if (at == handlers.end()) return false;
    found = *at;
    handlers.erase(at);
  }
  // The entry was erased under the lock, so no delivery is using the handler any more when it may
  // be destroyed here.
  impl_->Release(*this, found.handler, found.cleanup);
  return true;
}

void CBaslerUniversalInstantCamera::StartGrabbing(EGrabStrategy, EGrabLoop loop) {
  if (!impl_->open) throw GenICam::LogicalErrorException("The camera is not open");
  if (impl_->loop != nullptr) throw GenICam::RuntimeException("Grabbing has already been started");
  if (loop != GrabLoop_ProvidedByInstantCamera) {
    throw GenICam::LogicalErrorException("Only the instant camera's own grab loop is offered");
  }
  // Read only at the start: changing MaxNumBuffer while grabbing takes effect with the next
  // StartGrabbing.
  const size_t buffers = static_cast<size_t>(impl_->max_num_buffer.GetValue());
  // The loop exists before acquisition starts, so the first frame already finds a taker.
  impl_->loop = std::make_unique<GrabLoop>(
      impl_->camera, buffers, Zelk::Sim::Basler::ReadChunkSelection(*impl_->camera), &impl_->statistics,
      [this](const CBaslerUniversalGrabResultPtr& result) { impl_->Deliver(*this, result); });
  const SimStatus status = impl_->camera->Execute("AcquisitionStart");
  if (status != SimStatus::Ok) {
    // Without this a failed start would leave IsGrabbing true and block the next attempt.
    impl_->loop.reset();
    RaiseFor(status, "AcquisitionStart");
  }
}

void CBaslerUniversalInstantCamera::StopGrabbing() {
  if (impl_->loop == nullptr) return;
  // A camera that refuses to stop keeps sending; the loop goes on taking its frames.
  const SimStatus status = impl_->camera->Execute("AcquisitionStop");
  // A disconnected camera cannot confirm the stop, yet its loop must still end. Any other failure
  // raises with the loop kept, so IsGrabbing stays true and the stop can be tried again.
  if (status != SimStatus::Ok && status != SimStatus::Disconnected) RaiseFor(status, "AcquisitionStop");
  impl_->loop.reset();
}

bool CBaslerUniversalInstantCamera::IsGrabbing() const { return impl_->loop != nullptr; }

void CBaslerUniversalInstantCamera::ExecuteSoftwareTrigger() {
  impl_->Check(impl_->camera->Execute("TriggerSoftware"), "TriggerSoftware");
}

bool CBaslerUniversalInstantCamera::CanWaitForFrameTriggerReady() const {
  return impl_->camera->HasFeature("AcquisitionStatus");
}

bool CBaslerUniversalInstantCamera::IsCameraDeviceRemoved() const { return !impl_->camera->IsConnected(); }

// May be called repeatedly. Afterwards Open and GetDeviceInfo raise, while the node map and
// parameter references stay valid, because Impl keeps its own share of the SimCamera. A device
// passed with Cleanup_None is only let go, not destroyed.
void CBaslerUniversalInstantCamera::DestroyDevice() {
  impl_->loop.reset();
  if (impl_->device == nullptr) return;
  if (impl_->open) impl_->camera->Close();
  impl_->open = false;
  if (impl_->owns_device) CTlFactory::GetInstance().DestroyDevice(impl_->device);
  impl_->device = nullptr;
}

}  // namespace Pylon
