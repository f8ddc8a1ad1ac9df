/*
 * Builds a CameraDevice from the JSON description of one camera and checks values while reading
 * them. ReadCameraDevice starts from the struct's defaults, overwrites what the JSON gives and
 * hands nested objects to the helpers, which work the same way on structs of their own. A failed
 * check throws out of the whole read, so a caller never gets a half-filled device. Some reads
 * depend on earlier ones: memory contents are checked against a size read before them, and
 * persistent addresses fall back on the address in use.
 */
#include "sim/render/camera_device_json.h"

#include <arpa/inet.h>

#include <cmath>
#include <stdexcept>

namespace Zelk::Sim {
namespace {

using Json = nlohmann::json;

// Addresses beyond this are no camera's user memory; the memory itself is kept sparsely.
constexpr uint64_t kMaxUserMemory = uint64_t{1} << 32;

// A missing key gives the fallback, while a key of the wrong JSON type throws the library's type
// error. A fraction is cut to an integer before the check, so 0.5 becomes 0 and is refused.
int PositiveInt(const Json& j, const char* key, int fallback) {
  const int value = j.value(key, fallback);
  if (value < 1) throw std::invalid_argument(std::string(key) + " must be at least 1");
  return value;
}

// JSON text cannot hold NaN or infinity, but a Json value built in code can, hence the check.
double FiniteNumber(const Json& j) {
  const double value = j.get<double>();
  if (!std::isfinite(value)) throw std::invalid_argument("feature numbers must be finite");
  return value;
}

// inet_pton takes only the full dotted form with four decimal parts, so a host name or a shortened
// address throws. The text is returned as written, and the fallback has to pass the same check.
std::string Address(const Json& j, const char* key, const std::string& fallback) {
  const std::string text = j.value(key, fallback);
  in_addr parsed{};
  if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) throw std::invalid_argument(std::string(key) + " is no address");
  return text;
}

RoiSteps ReadRoi(const Json& j) {
  RoiSteps r;
  r.offset_x = PositiveInt(j, "offset_x_step", r.offset_x);
  r.offset_y = PositiveInt(j, "offset_y_step", r.offset_y);
  r.width = PositiveInt(j, "width_step", r.width);
  r.height = PositiveInt(j, "height_step", r.height);
  r.width_min = PositiveInt(j, "width_min", r.width_min);
  r.height_min = PositiveInt(j, "height_min", r.height_min);
  return r;
}

// Fields whose keys are absent stay empty optionals, which is how "not given" is kept apart from a
// given 0 or false.
FeatureOverride ReadFeature(const std::string& name, const Json& j) {
  static const char* const kKinds[] = {"int", "float", "bool", "enum", "command", "string"};
  FeatureOverride f;
  f.name = name;
  if (j.contains("kind")) {
    f.kind = j.at("kind").get<std::string>();
    bool known = false;
    for (const char* k : kKinds) known = known || *f.kind == k;
    if (!known) throw std::invalid_argument("feature " + name + " has an unknown kind");
  }
  // The JSON type of the value picks the field, not "kind": "Off" goes to text, true becomes 1.0
  // and 12 becomes 12.0 in value. A null ends in FiniteNumber and throws a type error.
  if (j.contains("value")) {
    const Json& v = j.at("value");
    if (v.is_string()) {
      f.text = v.get<std::string>();
    } else if (v.is_boolean()) {
      f.value = v.get<bool>() ? 1.0 : 0.0;
    } else {
      f.value = FiniteNumber(v);
    }
  }
  if (j.contains("min")) f.min = FiniteNumber(j.at("min"));
  if (j.contains("max")) f.max = FiniteNumber(j.at("max"));
  if (j.contains("increment")) {
    f.increment = FiniteNumber(j.at("increment"));
    if (!(*f.increment > 0.0)) throw std::invalid_argument("feature " + name + " needs a positive increment");
  }
  if (j.contains("refuse")) f.refuse = j.at("refuse").get<bool>();
  if (j.contains("available")) f.available = j.at("available").get<bool>();
  if (j.contains("writable")) f.writable = j.at("writable").get<bool>();
  if (j.contains("entries")) {
    // A Json object iterates in the order of its sorted keys, so entries come out by name and not
    // in the order they were written.
    for (const auto& [entry, value] : j.at("entries").items()) f.entries.emplace_back(entry, value.get<int64_t>());
  }
  return f;
}

// Two digits make one byte, in the order written: "1Fa0" gives 0x1F, 0xA0. The even length
// guarantees that the last pair is whole; an empty string gives no bytes.
std::vector<uint8_t> HexBytes(const std::string& hex) {
  if (hex.size() % 2 != 0) throw std::invalid_argument("memory hex needs an even number of digits");
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

void ReadMemory(const Json& j, CameraDevice* d) {
  // The size must be settled before the contents, which are checked against it. A negative number
  // wraps to a huge unsigned one and is caught by the limit below.
  d->user_memory_size = j.value("size", d->user_memory_size);
  if (d->user_memory_size > kMaxUserMemory) throw std::invalid_argument("user memory too large");
  for (const Json& c : j.value("contents", Json::array())) {
    MemoryContent content;
    content.address = c.at("address").get<uint64_t>();
    if (c.contains("text")) {
      // A text is stored with its terminating NUL, as camera records are.
      const std::string text = c.at("text").get<std::string>();
      content.bytes.assign(text.begin(), text.end());
      content.bytes.push_back(0);
    } else {
      content.bytes = HexBytes(c.at("hex").get<std::string>());
    }
    // The address is compared first so that the subtraction cannot wrap, as the sum of address and
    // length could. With a size of 0x1000, three bytes at 0xFFE are refused because only two fit.
    if (content.address > d->user_memory_size || content.bytes.size() > d->user_memory_size - content.address) {
      throw std::invalid_argument("memory content beyond the user memory");
    }
    d->user_memory.push_back(std::move(content));
  }
}

IpConfiguration ReadIp(const Json& j) {
  IpConfiguration ip;
  ip.ip = Address(j, "address", ip.ip);
  ip.netmask = Address(j, "netmask", ip.netmask);
  ip.gateway = Address(j, "gateway", ip.gateway);
  ip.mac = j.value("mac", ip.mac);
  const std::string mode = j.value("mode", std::string("persistent"));
  if (mode != "persistent" && mode != "dhcp" && mode != "none") throw std::invalid_argument("ip mode unknown");
  // The mode "none" leaves both flags false; the two are never true together.
  ip.persistent = mode == "persistent";
  ip.dhcp = mode == "dhcp";
  const Json persistent = j.value("persistent", Json::object());
  // The fallbacks here are the values just read above, not the struct's defaults, so a camera
  // given only an address keeps that same one as its persistent address. These lines must
  // therefore stay after the reads of the address, netmask and gateway.
  ip.persistent_ip = Address(persistent, "address", ip.ip);
  ip.persistent_netmask = Address(persistent, "netmask", ip.netmask);
  ip.persistent_gateway = Address(persistent, "gateway", ip.gateway);
  const Json host = j.value("interface", Json::object());
  ip.interface_ip = Address(host, "address", ip.interface_ip);
  ip.interface_netmask = Address(host, "netmask", ip.interface_netmask);
  ip.interface_name = host.value("name", ip.interface_name);
  return ip;
}

// The kind is the one required key: at() throws when it is missing. The edge and delay limits
// apply to every kind, including those that have no use for them.
FaultPlan ReadFault(const Json& j) {
  FaultPlan f;
  f.kind = j.at("kind").get<std::string>();
  if (!IsKnownFaultKind(f.kind)) throw std::invalid_argument("unknown fault " + f.kind);
  f.edge = PositiveInt(j, "edge", f.edge);
  f.feature = j.value("feature", f.feature);
  f.delay_ms = j.value("delay_ms", f.delay_ms);
  if (f.delay_ms < 0 || f.delay_ms > 60000) throw std::invalid_argument("fault delay out of range");
  // These two kinds strike at the access of a named feature, so without a name there would be
  // nothing to attach them to.
  if ((f.kind == "refuse_feature" || f.kind == "missing_feature") && f.feature.empty()) {
    throw std::invalid_argument("a feature fault names its feature");
  }
  return f;
}

}  // namespace

// The match is exact, including case. A new fault kind has to be added to this list, or ReadFault
// refuses it.
bool IsKnownFaultKind(const std::string& kind) {
  static const char* const kKinds[] = {"incomplete", "missing", "late",           "extra",           "counter_reset",
                                       "disconnect", "usb2",    "refuse_feature", "missing_feature", "occupied"};
  for (const char* k : kKinds) {
    if (kind == k) return true;
  }
  return false;
}

CameraDevice ReadCameraDevice(const Json& j) {
  CameraDevice d;
  d.manufacturer = j.value("vendor", d.manufacturer);
  if (d.manufacturer < 1 || d.manufacturer > 3) throw std::invalid_argument("vendor is 1, 2 or 3");
  d.port_type = j.value("port_type", d.port_type);
  if (d.port_type != 1 && d.port_type != 2) throw std::invalid_argument("port_type is 1 (USB3) or 2 (GigE)");
  d.board_index = j.value("board_index", d.board_index);
  // 0 is accepted as well, being the default that leaves the choice to the camera's position.
  if (d.board_index != 0 && d.board_index != 2 && d.board_index != 4)
    throw std::invalid_argument("board_index is 4 or 2");
  d.model_name = j.value("model_name", d.model_name);
  d.vendor_name = j.value("vendor_name", d.vendor_name);
  d.colour = j.value("colour", d.colour);
  if (j.contains("roi")) d.roi = ReadRoi(j.at("roi"));
  if (j.contains("features")) {
    // Overrides are stored in name order, as the object's keys are sorted, so their order in the
    // description has no effect.
    for (const auto& [name, spec] : j.at("features").items()) d.features.push_back(ReadFeature(name, spec));
  }
  if (j.contains("user_memory")) ReadMemory(j.at("user_memory"), &d);
  d.owner = j.value("owner", d.owner);
  d.connected = j.value("connected", d.connected);
  const std::string usb = j.value("usb_speed", std::string("usb3"));
  // The word is checked before it is mapped, since the mapping below would take any misspelling
  // for usb3.
  if (usb != "usb3" && usb != "usb2") throw std::invalid_argument("usb_speed is usb3 or usb2");
  d.usb_link = usb == "usb2" ? UsbLink::Usb2 : UsbLink::Usb3;
  if (j.contains("ip")) d.ip = ReadIp(j.at("ip"));
  d.trigger_line = j.value("trigger_line", d.trigger_line);
  d.readout_us = j.value("readout_us", d.readout_us);
  if (d.readout_us < 0 || d.readout_us > 10000000) throw std::invalid_argument("readout_us out of range");
  const std::string frames = j.value("frames", std::string("scene"));
  if (frames != "scene" && frames != "stamp") throw std::invalid_argument("frames is scene or stamp");
  d.frames = frames == "stamp" ? FrameContent::Stamp : FrameContent::Scene;
  for (const Json& f : j.value("faults", Json::array())) d.faults.push_back(ReadFault(f));
  return d;
}

}  // namespace Zelk::Sim
