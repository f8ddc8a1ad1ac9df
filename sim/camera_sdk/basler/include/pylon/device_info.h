#pragma once

// What a listing tells of a device, and what a caller fills to ask for one (the serial number).

#include <vector>

#include "pylon/genicam_base.h"

namespace Pylon {

using String_t = GenICam::gcstring;

class PYLON_SIM_API CInfoBase {
 public:
  // "BaslerUsb" or "BaslerGigE".
  String_t GetDeviceClass() const { return device_class_; }
  void SetDeviceClass(const String_t& device_class) { device_class_ = device_class; }

 private:
  String_t device_class_;
};

class PYLON_SIM_API CDeviceInfo : public CInfoBase {
 public:
  CDeviceInfo& SetSerialNumber(const String_t& serial) {
    serial_ = serial;
    return *this;
  }
  String_t GetSerialNumber() const { return serial_; }
  String_t GetModelName() const { return model_name_; }
  void SetModelName(const String_t& model) { model_name_ = model; }

  // GigE devices: the current addressing, the MAC address, the host interface the device was seen
  // through (its address) and how the device gets an address at power-up.
  String_t GetIpAddress() const { return ip_; }
  String_t GetSubnetMask() const { return subnet_mask_; }
  String_t GetDefaultGateway() const { return gateway_; }
  String_t GetMacAddress() const { return mac_; }
  String_t GetInterface() const { return interface_; }
  String_t GetUserDefinedName() const { return user_defined_name_; }
  bool IsPersistentIpActive() const { return persistent_ip_; }
  bool IsDhcpActive() const { return dhcp_; }
  void SetIpAddress(const String_t& ip) { ip_ = ip; }
  void SetSubnetMask(const String_t& mask) { subnet_mask_ = mask; }
  void SetDefaultGateway(const String_t& gateway) { gateway_ = gateway; }
  void SetMacAddress(const String_t& mac) { mac_ = mac; }
  void SetInterface(const String_t& interface_address) { interface_ = interface_address; }
  void SetUserDefinedName(const String_t& name) { user_defined_name_ = name; }
  void SetPersistentIpActive(bool active) { persistent_ip_ = active; }
  void SetDhcpActive(bool active) { dhcp_ = active; }

 private:
  String_t serial_;
  String_t model_name_;
  String_t ip_;
  String_t subnet_mask_;
  String_t gateway_;
  String_t mac_;
  String_t interface_;
  String_t user_defined_name_;
  bool persistent_ip_ = false;
  bool dhcp_ = false;
};

using DeviceInfoList_t = std::vector<CDeviceInfo>;

}  // namespace Pylon
