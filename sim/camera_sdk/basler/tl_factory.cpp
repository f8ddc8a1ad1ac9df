/*
 * Finds simulated Basler cameras in the shared CameraSystem and wraps them as pylon devices.
 * PylonInitialize has to run first, since it loads the rig that the lookups search. The lookups go
 * by serial number alone, and created devices and transport layers belong to the caller until
 * handed back for deletion.
 */
#include "pylon/tl_factory.h"

#include <mutex>

#include "basler_vendor_features.h"
#include "gige_transport_layer.h"
#include "pylon_device.h"
#include "sim/camera_sdk/common/camera_system.h"

namespace Zelk::Sim::Basler {

namespace {
constexpr int kBasler = 1;
}  // namespace

// Port type 2 is GigE; for other cameras the addressing fields stay empty and both switches false.
Pylon::CDeviceInfo DeviceInfoOf(const SimCamera& camera) {
  Pylon::CDeviceInfo info;
  info.SetDeviceClass(camera.PortType() == 2 ? "BaslerGigE" : "BaslerUsb");
  info.SetSerialNumber(camera.Serial());
  info.SetModelName(camera.ModelName());
  if (camera.PortType() == 2) {
    const IpConfiguration ip = camera.Ip();
    info.SetIpAddress(ip.ip);
    info.SetSubnetMask(ip.netmask);
    info.SetDefaultGateway(ip.gateway);
    info.SetMacAddress(ip.mac);
    info.SetInterface(ip.interface_ip);
    info.SetPersistentIpActive(ip.persistent);
    info.SetDhcpActive(ip.dhcp);
  }
  return info;
}

// Reads camera_, not the moved-from argument, so camera_ must stay declared before info_. The info
// is a snapshot: later address changes do not show in it.
PylonDevice::PylonDevice(std::shared_ptr<SimCamera> camera)
    : camera_(std::move(camera)), info_(DeviceInfoOf(*camera_)) {}

}  // namespace Zelk::Sim::Basler

namespace Pylon {

using Zelk::Sim::CameraSystem;
using Zelk::Sim::Basler::PylonDevice;

void PylonInitialize() {
  // Basler's own features join every Basler camera, those of a rig loaded later too; then the rig,
  // which stands for the cameras plugged in, is loaded once.
  CameraSystem& system = CameraSystem::Instance();
  static std::once_flag features_defined;
  std::call_once(features_defined, [&] {
    system.SetVendorFeatures(Zelk::Sim::Basler::kBasler, Zelk::Sim::Basler::BaslerVendorFeatures());
  });
  system.EnsureLoaded();
}

// Does nothing, so the rig stays loaded and nested pairs need no counting.
void PylonTerminate(bool) {}

IPylonDevice::~IPylonDevice() = default;
ITransportLayer::~ITransportLayer() = default;

CTlFactory& CTlFactory::GetInstance() {
  static CTlFactory factory;
  return factory;
}

IPylonDevice* CTlFactory::CreateDevice(const CDeviceInfo& info) {
  std::shared_ptr<Zelk::Sim::SimCamera> camera =
      CameraSystem::Instance().Find(Zelk::Sim::Basler::kBasler, info.GetSerialNumber());
  // A known but unplugged camera is treated like an unknown serial number.
  if (camera == nullptr || !camera->IsConnected()) {
    throw GenICam::RuntimeException(
        "No device is available or no device contains the provided device info properties.");
  }
  return new PylonDevice(std::move(camera));
}

void CTlFactory::DestroyDevice(IPylonDevice* device) { delete device; }

ITransportLayer* CTlFactory::CreateTl(const String_t& device_class) {
  if (device_class != "BaslerGigE") return nullptr;
  return new Zelk::Sim::Basler::GigETransportLayer();
}

// Deletes through the virtual destructor, matching the new object that each successful CreateTl
// returns.
void CTlFactory::ReleaseTl(const ITransportLayer* transport_layer) { delete transport_layer; }

bool CTlFactory::IsDeviceAccessible(const CDeviceInfo& info, AccessModeSet, EDeviceAccessiblityInfo* info_out) const {
  const auto camera = CameraSystem::Instance().Find(Zelk::Sim::Basler::kBasler, info.GetSerialNumber());
  EDeviceAccessiblityInfo accessibility = Accessibility_NotReachable;
  if (camera != nullptr && camera->IsConnected()) {
    // The mode plays no part: a connected camera that is not accessible counts as opened
    // exclusively, an absent one as not reachable.
    accessibility = camera->IsAccessible() ? Accessibility_Ok : Accessibility_OpenedExclusively;
  }
  if (info_out != nullptr) *info_out = accessibility;
  return accessibility == Accessibility_Ok;
}

}  // namespace Pylon
