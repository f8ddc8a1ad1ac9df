/*
 * Keeps the state of one simulated camera and turns trigger edges into frames. Callers read and
 * write features under mutex_, and an accepted write may start acquisition, move limits or fire a
 * software trigger. A thread that lives from Open to Close receives the board's events and sleeps
 * until the next frame is due. Both trigger paths meet in TakeEdge, which fixes the settings in a
 * PendingFrame; DeliverDue later draws it without holding mutex_, feeds the automatic functions
 * and calls the sink. Where both are needed, lifecycle_mutex_ is taken before mutex_.
 */
#include "sim/camera_sdk/common/sim_camera.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <ctime>

#include "sim/camera_sdk/common/auto_functions.h"
#include "sim/camera_sdk/common/standard_features.h"

namespace Zelk::Sim {
namespace {

using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// The brightness at which the projector shows its full power.
constexpr double kFullBrightness = 240.0;
// The camera's thread looks up at least this often, whatever it waits for.
constexpr milliseconds kLongestWait{500};
// A GigE frame that arrives incomplete misses this many packets.
constexpr uint32_t kLostPackets = 3;

// Accepts IPv4 in full dotted form only; host names, IPv6 and the empty string fail, because
// inet_pton returns 1 for a valid address alone.
bool IsAddress(const std::string& text) {
  in_addr parsed{};
  return inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}

bool IsRegionFeature(const std::string& name) {
  return name == Features::kWidth || name == Features::kHeight || name == Features::kOffsetX ||
         name == Features::kOffsetY;
}

// The kinds that wait in faults_ for their edge. TakeEdge erases a fault once its edge comes,
// whatever its kind, so a kind added here needs a branch there to have an effect.
bool IsFrameFault(const std::string& kind) {
  return kind == "incomplete" || kind == "missing" || kind == "late" || kind == "extra" || kind == "counter_reset" ||
         kind == "disconnect";
}

}  // namespace

std::shared_ptr<SimCamera> SimCamera::Create(std::shared_ptr<const Rig> rig, int index, std::string* error,
                                             const std::vector<Feature>& vendor_features) {
  // The constructor already reads the rig's entry for this index, so both must be valid before it
  // runs.
  if (rig == nullptr || index < 0 || index >= static_cast<int>(rig->cameras.size())) {
    *error = "no such camera in the rig";
    return nullptr;
  }
  // The constructor is private, which rules out std::make_shared.
  std::shared_ptr<SimCamera> camera(new SimCamera(std::move(rig), index));
  if (!camera->BuildFeatures(vendor_features, error)) return nullptr;
  const CameraDevice& device = camera->Description().device;
  for (const MemoryContent& content : device.user_memory) {
    camera->memory_.Write(content.address, content.bytes.data(), content.bytes.size());
  }
  // No edge has been taken yet, so the plan's edge is already the absolute number: 1 strikes the
  // first taken edge. ArmLocked can run without the lock here because no other thread knows the
  // camera yet.
  for (const FaultPlan& fault : device.faults) camera->ArmLocked(fault, static_cast<uint64_t>(fault.edge));
  return camera;
}

// Description() reads rig_ and index_, so these two must stay declared ahead of the members that
// are initialised from it. The parameter rig is moved from, hence *rig_ for the board index.
SimCamera::SimCamera(std::shared_ptr<const Rig> rig, int index)
    : rig_(std::move(rig)),
      index_(index),
      board_index_(BoardIndexOf(*rig_, index)),
      memory_(Description().device.user_memory_size),
      ip_(Description().device.ip),
      link_(Description().device.usb_link),
      connected_(Description().device.connected),
      external_owner_(Description().device.owner),
      wired_line_(Description().device.trigger_line) {
  const std::string& named = Description().device.vendor_name;
  vendor_name_ = named.empty() ? UsualVendorName(Description().device.manufacturer) : named;
}

SimCamera::~SimCamera() { Close(); }

// Later layers win: the standard table, then the vendor's features, then the rig's changes. The
// snapshot for "UserSetLoad" comes last so that it holds the result of all three.
bool SimCamera::BuildFeatures(const std::vector<Feature>& vendor_features, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  features_ = StandardFeatures(Description(), vendor_name_);
  for (const Feature& feature : vendor_features) features_.Define(feature);
  for (const FeatureOverride& change : Description().device.features) {
    if (!features_.Apply(change, error)) return false;
  }
  RefreshDerivedValues();
  initial_features_.RestoreValues(features_);
  return true;
}

// Works on the present table rather than a fresh one, so values written earlier to features that
// are not redefined become part of the new "UserSetLoad" snapshot as well.
bool SimCamera::DefineFeatures(const std::vector<Feature>& features, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Feature& feature : features) features_.Define(feature);
  for (const FeatureOverride& change : Description().device.features) {
    if (!features_.Apply(change, error)) return false;
  }
  RefreshDerivedValues();
  initial_features_.RestoreValues(features_);
  return true;
}

bool SimCamera::IsConnected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connected_;
}

// Leaves open_ and acquiring_ as they are: a camera plugged in again takes edges without another
// Open or StartAcquisition.
void SimCamera::SetConnected(bool connected) {
  std::lock_guard<std::mutex> lock(mutex_);
  connected_ = connected;
  if (!connected) in_flight_.clear();
}

UsbLink SimCamera::Link() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return link_;
}

void SimCamera::SetLink(UsbLink link) {
  std::lock_guard<std::mutex> lock(mutex_);
  link_ = link;
}

std::string SimCamera::Owner() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_ ? owner_ : external_owner_;
}

// An armed "occupied" fault does not show here; it comes out only at Open.
bool SimCamera::IsAccessible() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connected_ && !open_ && external_owner_.empty();
}

void SimCamera::SetExternalOwner(const std::string& owner) {
  std::lock_guard<std::mutex> lock(mutex_);
  external_owner_ = owner;
}

// Holds lifecycle_mutex_ to the end so that no other Open or Close runs in between, but mutex_
// only while the state changes. The refusals come first and leave the camera's state as it was,
// apart from a spent "occupied" fault.
SimStatus SimCamera::Open(const std::string& owner) {
  std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (open_) return SimStatus::Occupied;
    if (!connected_) return SimStatus::Disconnected;
    // Checked after the open and connected tests, so an Open refused for those reasons does not
    // use the fault up.
    if (occupied_next_open_) {
      occupied_next_open_ = false;
      return SimStatus::Occupied;
    }
    if (!external_owner_.empty()) return SimStatus::Occupied;
    // Reached only when the open succeeds, so a refused one leaves the fault armed. The link then
    // stays USB 2 until SetLink changes it.
    if (usb2_next_open_) {
      usb2_next_open_ = false;
      link_ = UsbLink::Usb2;
    }
    open_ = true;
    owner_ = owner;
    acquiring_ = false;
    // The counters start again with each open, but taken_total_ goes on, so frame faults still
    // waiting keep their edge.
    counter_ = 0;
    sent_ = 0;
    ignored_ = 0;
    in_flight_.clear();
    projection_ = Projection{};
    stop_ = false;
  }
  wake_ = UniqueFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  trigger_line_error_.clear();
  // A failed bind does not fail Open: the reason stays in trigger_line_error_ and the camera can
  // still be triggered by software.
  if (!rig_->board.trigger_channel.empty())
    listener_ = TriggerListener::Bind(rig_->board.trigger_channel, &trigger_line_error_);
  renderer_ = std::make_unique<FrameRenderer>(rig_, index_);
  // Started last, since Run uses wake_, listener_ and renderer_ without checking that Open has
  // finished.
  thread_ = std::thread(&SimCamera::Run, this);
  return SimStatus::Ok;
}

// Stops the thread, then frees what it used. Closing a camera that is not open does nothing, which
// lets the destructor call this in any state. It waits for a frame being drawn or delivered.
void SimCamera::Close() {
  std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_) return;
    stop_ = true;
    Wake();
  }
  // Joined without mutex_, because the thread needs that lock to see stop_ and would otherwise
  // never end. open_ stays true until then, so the camera still counts as held.
  thread_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = false;
    owner_.clear();
    acquiring_ = false;
    in_flight_.clear();
  }
  listener_.reset();
  renderer_.reset();
  wake_.Reset();
}

bool SimCamera::IsOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_;
}

IpConfiguration SimCamera::Ip() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ip_;
}

// Changes the present address and leaves the persistent one alone. The arguments are checked
// before the state, so a malformed address gives InvalidArgument even when the camera is
// disconnected.
SimStatus SimCamera::ForceIp(const std::string& ip, const std::string& netmask, const std::string& gateway) {
  if (!IsAddress(ip) || !IsAddress(netmask) || !IsAddress(gateway)) return SimStatus::InvalidArgument;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!connected_) return SimStatus::Disconnected;
  if (open_) return SimStatus::Occupied;
  ip_.ip = ip;
  ip_.netmask = netmask;
  ip_.gateway = gateway;
  return SimStatus::Ok;
}

SimStatus SimCamera::SetIpMode(bool persistent, bool dhcp) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!connected_) return SimStatus::Disconnected;
  if (open_) return SimStatus::Occupied;
  ip_.persistent = persistent;
  ip_.dhcp = dhcp;
  return SimStatus::Ok;
}

// Stores the persistent address only; neither the present address nor the mode flags of SetIpMode
// change.
SimStatus SimCamera::SetPersistentIp(const std::string& ip, const std::string& netmask, const std::string& gateway) {
  if (!IsAddress(ip) || !IsAddress(netmask) || !IsAddress(gateway)) return SimStatus::InvalidArgument;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!connected_) return SimStatus::Disconnected;
  if (open_) return SimStatus::Occupied;
  ip_.persistent_ip = ip;
  ip_.persistent_netmask = netmask;
  ip_.persistent_gateway = gateway;
  return SimStatus::Ok;
}

// The caller holds mutex_. A closed camera reports NotOpen even when it is unplugged too.
SimStatus SimCamera::Usable() const {
  if (!open_) return SimStatus::NotOpen;
  if (!connected_) return SimStatus::Disconnected;
  return SimStatus::Ok;
}

// Access and reaction share one hold of the lock, so no other caller sees a new width with the old
// limits. A refused write causes no reaction. mutex_ is not recursive: neither the accessor nor
// React may call a method that locks it.
template <typename Accessor>
SimStatus SimCamera::Access(const std::string& name, bool writes, Accessor access) {
  std::lock_guard<std::mutex> lock(mutex_);
  const SimStatus usable = Usable();
  if (usable != SimStatus::Ok) return usable;
  const SimStatus status = access(features_);
  if (writes && status == SimStatus::Ok) React(name);
  return status;
}

SimStatus SimCamera::GetInt(const std::string& name, int64_t* value) {
  return Access(name, false, [&](FeatureTable& t) { return t.GetInt(name, value); });
}
SimStatus SimCamera::SetInt(const std::string& name, int64_t value) {
  return Access(name, true, [&](FeatureTable& t) { return t.SetInt(name, value); });
}
SimStatus SimCamera::GetIntRange(const std::string& name, IntRange* range) {
  return Access(name, false, [&](FeatureTable& t) { return t.GetIntRange(name, range); });
}
SimStatus SimCamera::GetFloat(const std::string& name, double* value) {
  return Access(name, false, [&](FeatureTable& t) { return t.GetFloat(name, value); });
}
SimStatus SimCamera::SetFloat(const std::string& name, double value) {
  return Access(name, true, [&](FeatureTable& t) { return t.SetFloat(name, value); });
}
SimStatus SimCamera::GetFloatRange(const std::string& name, FloatRange* range) {
  return Access(name, false, [&](FeatureTable& t) { return t.GetFloatRange(name, range); });
}
SimStatus SimCamera::GetBool(const std::string& name, bool* value) {
  return Access(name, false, [&](FeatureTable& t) { return t.GetBool(name, value); });
}
SimStatus SimCamera::SetBool(const std::string& name, bool value) {
  return Access(name, true, [&](FeatureTable& t) { return t.SetBool(name, value); });
}
SimStatus SimCamera::GetEnum(const std::string& name, std::string* entry, int64_t* number) {
  return Access(name, false, [&](FeatureTable& t) { return t.GetEnum(name, entry, number); });
}
SimStatus SimCamera::SetEnumEntry(const std::string& name, const std::string& entry) {
  return Access(name, true, [&](FeatureTable& t) { return t.SetEnumEntry(name, entry); });
}
SimStatus SimCamera::SetEnumNumber(const std::string& name, int64_t number) {
  return Access(name, true, [&](FeatureTable& t) { return t.SetEnumNumber(name, number); });
}
SimStatus SimCamera::GetEnumEntries(const std::string& name, std::vector<std::pair<std::string, int64_t>>* entries) {
  return Access(name, false, [&](FeatureTable& t) { return t.GetEnumEntries(name, entries); });
}
SimStatus SimCamera::GetString(const std::string& name, std::string* value) {
  return Access(name, false, [&](FeatureTable& t) { return t.GetString(name, value); });
}
SimStatus SimCamera::SetString(const std::string& name, const std::string& value) {
  return Access(name, true, [&](FeatureTable& t) { return t.SetString(name, value); });
}
// Passed on as a write, because commands such as "TriggerSoftware" do their work in React.
SimStatus SimCamera::Execute(const std::string& name) {
  return Access(name, true, [&](FeatureTable& t) { return t.Execute(name); });
}

bool SimCamera::HasFeature(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return features_.Find(name) != nullptr;
}

bool SimCamera::FeatureKindOf(const std::string& name, FeatureKind* kind) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Feature* feature = features_.Find(name);
  if (feature == nullptr) return false;
  *kind = feature->kind;
  return true;
}

std::vector<FeatureWrite> SimCamera::FeatureWrites() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return features_.Writes();
}

void SimCamera::ClearFeatureWrites() {
  std::lock_guard<std::mutex> lock(mutex_);
  features_.ClearWrites();
}

// Runs under mutex_ once the table has accepted a write or command. Names without a branch here
// need nothing beyond the stored value.
void SimCamera::React(const std::string& name) {
  if (IsRegionFeature(name) || name == Features::kExposureTime) {
    RefreshDerivedValues();
  } else if (name == Features::kTriggerSoftware) {
    // A software trigger is lit too if it falls within the exposure time of the last board event,
    // whichever cameras that event addressed. Its sequence is 0, as no event caused it.
    const Clock::time_point now = Clock::now();
    const bool projecting = projection_.pattern_index >= 0 && now < projection_.end;
    TakeEdge(now, true, projecting ? &projection_ : nullptr, 0);
  } else if (name == Features::kAcquisitionStart) {
    acquiring_ = true;
  } else if (name == Features::kAcquisitionStop) {
    acquiring_ = false;
    in_flight_.clear();
  } else if (name == Features::kUserSetLoad) {
    // The values come back first, since the limits, payload and frame rate must be worked out from
    // the restored region and exposure.
    features_.RestoreValues(initial_features_);
    RefreshDerivedValues();
  }
}

// The limits of the region follow each other over the sensor, the payload the region, the frame rate
// the exposure.
void SimCamera::RefreshDerivedValues() {
  const CameraRig& camera = Description();
  const auto value = [&](const char* name) {
    const FeatureValue* v = features_.Peek(name);
    return v == nullptr ? int64_t{0} : v->integer;
  };
  const int64_t width = value(Features::kWidth);
  const int64_t height = value(Features::kHeight);
  // Each limit is what the other value leaves free. On a sensor 1920 wide, OffsetX 320 limits
  // Width to 1600, and Width 640 limits OffsetX to 1280; at full width OffsetX can only be 0, so
  // the width must shrink before the region can move.
  features_.SetMaximum(Features::kWidth, static_cast<double>(camera.width - value(Features::kOffsetX)));
  features_.SetMaximum(Features::kHeight, static_cast<double>(camera.height - value(Features::kOffsetY)));
  features_.SetMaximum(Features::kOffsetX, static_cast<double>(camera.width - width));
  features_.SetMaximum(Features::kOffsetY, static_cast<double>(camera.height - height));
  FeatureValue payload;
  // Both pixel formats take one byte per pixel, so the number of pixels is the size in bytes.
  payload.integer = width * height;
  features_.Store(Features::kPayloadSize, payload);
  const FeatureValue* exposure = features_.Peek(Features::kExposureTime);
  FeatureValue rate;
  // Both times are in microseconds: an exposure of 15000 with a readout of 5000 gives 1e6 / 20000
  // = 50 frames per second. The trigger delay is not counted.
  if (exposure != nullptr) rate.number = 1e6 / (exposure->number + camera.device.readout_us);
  features_.Store(Features::kResultingFrameRate, rate);
}

SimStatus SimCamera::ReadMemory(uint64_t address, void* out, size_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  const SimStatus usable = Usable();
  return usable != SimStatus::Ok ? usable : memory_.Read(address, out, length);
}

SimStatus SimCamera::WriteMemory(uint64_t address, const void* data, size_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  const SimStatus usable = Usable();
  return usable != SimStatus::Ok ? usable : memory_.Write(address, data, length);
}

void SimCamera::SetSink(FrameSink sink) {
  std::lock_guard<std::mutex> lock(sink_mutex_);
  sink_ = std::move(sink);
}

SimStatus SimCamera::StartAcquisition() {
  std::lock_guard<std::mutex> lock(mutex_);
  const SimStatus usable = Usable();
  if (usable == SimStatus::Ok) acquiring_ = true;
  return usable;
}

// Asks for open_ alone instead of Usable, so that an unplugged camera can be stopped. A frame
// DeliverDue has already taken out of in_flight_ is held back by its own check of acquiring_.
SimStatus SimCamera::StopAcquisition() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_) return SimStatus::NotOpen;
  acquiring_ = false;
  in_flight_.clear();
  return SimStatus::Ok;
}

bool SimCamera::IsAcquiring() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return acquiring_;
}

// Counts from the next edge on. Board edges are ignored while "TriggerSource" names another line.
void SimCamera::SetWiredLine(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  wired_line_ = line;
}

std::string SimCamera::WiredLine() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return wired_line_;
}

uint32_t SimCamera::FrameCounter() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return counter_;
}

// Includes frames that were finished while no sink was set.
uint32_t SimCamera::FramesSent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sent_;
}

// Refused software triggers count here as well as board edges.
uint32_t SimCamera::EdgesIgnored() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ignored_;
}

// Close holds lifecycle_mutex_ while it joins the camera's thread, so a sink must not call this or
// TriggerLineError: the two could wait for each other for good.
bool SimCamera::TriggerLineReady() const {
  std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
  return listener_ != nullptr;
}

std::string SimCamera::TriggerLineError() const {
  std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
  return trigger_line_error_;
}

// Turns the relative edge into an absolute one: after 7 taken edges, a plan with edge 1 strikes
// edge 8.
void SimCamera::ArmFault(const FaultPlan& fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  ArmLocked(fault, taken_total_ + static_cast<uint64_t>(fault.edge));
}

// The caller holds mutex_, or is Create. Only frame faults use the edge; an unknown kind is
// dropped without notice.
void SimCamera::ArmLocked(const FaultPlan& fault, uint64_t edge) {
  if (fault.kind == "refuse_feature") {
    features_.RefuseNextWrite(fault.feature);
  } else if (fault.kind == "missing_feature") {
    features_.HideForNextAccess(fault.feature);
  } else if (fault.kind == "usb2") {
    usb2_next_open_ = true;
  } else if (fault.kind == "occupied") {
    occupied_next_open_ = true;
  } else if (IsFrameFault(fault.kind)) {
    faults_.push_back(ArmedFault{fault, edge});
  }
}

// Copies the settings at the edge, so later feature writes do not alter frames in flight. The
// caller has already advanced counter_. Features the camera lacks fall back to the values given
// here.
FrameShot SimCamera::Shot(Clock::time_point now, const Projection* lit, uint32_t sequence) {
  const auto integer = [&](const char* name) {
    const FeatureValue* v = features_.Peek(name);
    return v == nullptr ? 0 : static_cast<int>(v->integer);
  };
  const auto number = [&](const char* name, const std::string& entry, double fallback) {
    const FeatureValue* v = features_.Peek(name, entry);
    return v == nullptr ? fallback : v->number;
  };
  FrameShot shot;
  shot.roi = Roi{integer(Features::kOffsetX), integer(Features::kOffsetY), integer(Features::kWidth),
                 integer(Features::kHeight)};
  const FeatureValue* format = features_.Peek(Features::kPixelFormat);
  shot.bayer = format != nullptr && format->text == Features::kBayerRG8;
  shot.exposure_us = number(Features::kExposureTime, "", 10000.0);
  shot.gain_db = number(Features::kGain, "", 0.0);
  const FeatureValue* gamma_on = features_.Peek(Features::kGammaEnable);
  // A camera without "GammaEnable" applies its gamma; only an explicit false makes the frame
  // linear.
  shot.gamma = gamma_on == nullptr || gamma_on->flag ? number(Features::kGamma, "", 1.0) : 1.0;
  // Written as a negation so that NaN also ends up as 1, which a test for <= 0 would let through.
  if (!(shot.gamma > 0.0)) shot.gamma = 1.0;
  const char* const channels[3] = {"Red", "Green", "Blue"};
  for (int c = 0; c < 3; ++c) shot.balance[c] = number(Features::kBalanceRatio, channels[c], 1.0);
  shot.counter = counter_;
  shot.sequence = sequence;
  if (lit != nullptr) {
    // The projector lights the frame for as much of the exposure as it still shows the pattern.
    const double shown_us = static_cast<double>(duration_cast<microseconds>(lit->end - now).count());
    shot.pattern_index = lit->pattern_index;
    shot.colour = lit->colour;
    // Brightness 120 with the pattern shown for 5000 of 10000 us gives 120 / 240 * 0.5 = 0.25. The
    // clamp gives 0 for a pattern that has ended and at most 1 for one that outlasts the exposure.
    shot.light = lit->brightness / kFullBrightness * std::clamp(shown_us / shot.exposure_us, 0.0, 1.0);
  }
  return shot;
}

// Checks the trigger conditions, applies the faults due at this edge and queues the frame. The
// caller holds mutex_.
void SimCamera::TakeEdge(Clock::time_point now, bool software, const Projection* lit, uint32_t sequence) {
  const FeatureValue* mode = features_.Peek(Features::kTriggerMode);
  const FeatureValue* source = features_.Peek(Features::kTriggerSource);
  const std::string wanted = software ? std::string(Features::kSoftwareSource) : wired_line_;
  if (!connected_ || !acquiring_ || mode == nullptr || mode->text != "On" || source == nullptr ||
      source->text != wanted) {
    ++ignored_;
    return;
  }
  // Never set back, unlike counter_, so a counter reset or a new Open cannot shift the faults
  // still armed.
  ++taken_total_;
  bool incomplete = false, missing = false, extra = false, reset = false, disconnect = false;
  int late_ms = 0;
  // Several faults may share an edge: their flags are collected first and applied in a fixed order
  // below, and delays add up, so 20 and 30 ms make 50.
  for (auto fault = faults_.begin(); fault != faults_.end();) {
    if (fault->edge != taken_total_) {
      ++fault;
      continue;
    }
    const std::string& kind = fault->plan.kind;
    incomplete = incomplete || kind == "incomplete";
    missing = missing || kind == "missing";
    extra = extra || kind == "extra";
    reset = reset || kind == "counter_reset";
    disconnect = disconnect || kind == "disconnect";
    if (kind == "late") late_ms += fault->plan.delay_ms;
    fault = faults_.erase(fault);
  }
  // Reset comes before the increment, so the frame of this edge carries counter 1.
  if (reset) counter_ = 0;
  // Counted before the frame can be lost, so a missing frame shows as a gap: 4, then 6.
  ++counter_;
  if (disconnect) {
    connected_ = false;
    in_flight_.clear();
    return;
  }
  if (missing) return;
  PendingFrame frame;
  frame.shot = Shot(now, lit, sequence);
  const FeatureValue* delay = features_.Peek(Features::kTriggerDelay);
  frame.exposure_start = now + microseconds(static_cast<int64_t>(delay == nullptr ? 0.0 : delay->number));
  const microseconds readout(Description().device.readout_us);
  // With no delay, an exposure of 10000 us, a readout of 5000 us and a late fault of 20 ms, the
  // frame is due 35 ms after the edge.
  frame.due = frame.exposure_start + microseconds(static_cast<int64_t>(frame.shot.exposure_us)) + readout +
              milliseconds(late_ms);
  frame.software = software;
  frame.incomplete = incomplete;
  in_flight_.push_back(frame);
  if (extra) {
    // A frame nobody triggered follows right after, with a counter of its own.
    PendingFrame stray = frame;
    // If the edge had counter 5, the stray frame gets 6 and the next edge 7. It shares the due
    // time and stays second because DeliverDue sorts stably.
    stray.shot.counter = ++counter_;
    stray.incomplete = false;
    in_flight_.push_back(stray);
  }
  // The thread may be in a wait worked out before this frame existed, up to kLongestWait long.
  Wake();
}

// The eventfd stays readable until Run reads it, so a wake sent just before the thread starts to
// wait is not lost.
void SimCamera::Wake() {
  if (!wake_.valid()) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(wake_.get(), &one, sizeof(one));
}

// Each turn sleeps until the earliest due frame, an event or a wake, then does all the work at
// hand. stop_ is looked at once per turn, before the wait.
void SimCamera::Run() {
  for (;;) {
    nanoseconds wait = kLongestWait;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
      const Clock::time_point now = Clock::now();
      for (const PendingFrame& frame : in_flight_) wait = std::min(wait, duration_cast<nanoseconds>(frame.due - now));
    }
    // An overdue frame gives a negative wait, which ppoll rejects as invalid.
    wait = std::max(wait, nanoseconds(0));
    const timespec timeout{static_cast<time_t>(wait.count() / 1000000000),
                           static_cast<long>(wait.count() % 1000000000)};
    pollfd fds[2] = {{wake_.get(), POLLIN, 0}, {listener_ ? listener_->fd() : -1, POLLIN, 0}};
    // The result is not needed: after a timeout or a signal, revents stays 0 and the calls below
    // find out for themselves what there is to do.
    ppoll(fds, listener_ ? 2 : 1, &timeout, nullptr);
    // Reading sets the eventfd back to zero; otherwise each later ppoll would return at once.
    if ((fds[0].revents & POLLIN) != 0) {
      uint64_t count = 0;
      [[maybe_unused]] const ssize_t got = read(wake_.get(), &count, sizeof(count));
    }
    ReceiveEvents();
    DeliverDue();
  }
}

void SimCamera::ReceiveEvents() {
  if (!listener_) return;
  TriggerEvent event;
  while (listener_->Receive(&event)) {
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded for every event, also those meant for other cameras, because a software trigger may
    // fall into the same projection.
    projection_.pattern_index = event.pattern_index;
    projection_.brightness = event.brightness;
    projection_.colour = event.colour;
    projection_.start = now;
    projection_.end = now + microseconds(event.exposure_us);
    // The board index acts as a bit: index 4 is hit by mask 5 (4 + 1) but not by mask 3 (2 + 1).
    if ((event.camera_mask & board_index_) != 0) TakeEdge(now, false, &projection_, event.sequence);
  }
}

// Takes the due frames out under the lock, then draws and delivers them one by one without it, so
// feature calls do not wait for the renderer.
void SimCamera::DeliverDue() {
  std::vector<PendingFrame> due;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const Clock::time_point now = Clock::now();
    const auto later = std::stable_partition(in_flight_.begin(), in_flight_.end(),
                                             [&](const PendingFrame& f) { return f.due <= now; });
    due.assign(in_flight_.begin(), later);
    in_flight_.erase(in_flight_.begin(), later);
  }
  // A late frame can be overtaken by that of a following edge, so the order is by due time, not by
  // edge. Equal times keep the order of their edges.
  std::stable_sort(due.begin(), due.end(), [](const PendingFrame& a, const PendingFrame& b) { return a.due < b.due; });
  for (PendingFrame& pending : due) {
    SimFrame frame;
    std::string error;
    const bool drawn = renderer_->Render(pending.shot, &frame.data, &error);
    // A frame that could not be drawn still goes out, marked incomplete.
    frame.incomplete = pending.incomplete || !drawn;
    frame.width = pending.shot.roi.width;
    frame.height = pending.shot.roi.height;
    frame.offset_x = pending.shot.roi.x;
    frame.offset_y = pending.shot.roi.y;
    frame.format = pending.shot.bayer ? SimPixelFormat::BayerRG8 : SimPixelFormat::Mono8;
    frame.frame_counter = pending.shot.counter;
    frame.pattern_index = pending.shot.pattern_index;
    frame.trigger_sequence = pending.shot.sequence;
    frame.software_trigger = pending.software;
    frame.exposure_us = pending.shot.exposure_us;
    frame.gain_db = pending.shot.gain_db;
    // Start of the exposure on the steady clock, so it is good for intervals but is no time of
    // day.
    frame.timestamp_ns =
        static_cast<uint64_t>(duration_cast<nanoseconds>(pending.exposure_start.time_since_epoch()).count());
    if (frame.incomplete) {
      // The second half of the frame never arrived.
      std::fill(frame.data.begin() + static_cast<std::ptrdiff_t>(frame.data.size() / 2), frame.data.end(), 0);
      frame.lost_packets = PortType() == 2 ? kLostPackets : 0;
    }
    // The blanked half of an incomplete frame would pull the measured brightness down.
    if (!frame.incomplete) RunAutoFunctions(pending.shot, frame.data);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Drawing took place without the lock, so the camera may have been stopped, unplugged or
      // closed since.
      if (stop_ || !connected_ || !acquiring_) continue;
      // Numbers sent frames only and has no gap where a frame was lost, whereas frame_counter has
      // one.
      frame.frame_number = ++sent_;
    }
    // mutex_ is free again by now, so the sink may read and write features. Holding sink_mutex_
    // through the call is what makes SetSink wait for it.
    std::lock_guard<std::mutex> lock(sink_mutex_);
    if (sink_) sink_(std::move(frame));
  }
}

double SimCamera::NumberLocked(const char* name, double fallback) const {
  const Feature* feature = features_.Find(name);
  if (feature == nullptr) return fallback;
  return feature->kind == FeatureKind::Integer ? static_cast<double>(feature->value.integer) : feature->value.number;
}

void SimCamera::RunAutoFunctions(const FrameShot& shot, const std::vector<uint8_t>& pixels) {
  std::lock_guard<std::mutex> lock(mutex_);
  const FeatureValue* exposure_auto = features_.Peek("ExposureAuto");
  if (exposure_auto != nullptr && exposure_auto->text != "Off") {
    const Feature* exposure = features_.Find(Features::kExposureTime);
    const double mean = FrameMean(pixels);
    if (exposure != nullptr) {
      // The tighter of the two bounds counts: a feature minimum of 20 and a lower limit of 100
      // give 100.
      const double lower = std::max(exposure->min, NumberLocked("AutoExposureTimeLowerLimit", exposure->min));
      const double upper = std::min(exposure->max, NumberLocked("AutoExposureTimeUpperLimit", exposure->max));
      FeatureValue next = exposure->value;
      // Starts from the exposure this frame was taken with, because the mean belongs to it; the
      // feature may have changed since the edge.
      next.number = NextAutoExposure(shot.exposure_us, mean, lower, upper);
      features_.Store(Features::kExposureTime, next);
      RefreshDerivedValues();
    }
    // "Once" switches itself off as soon as a frame's mean has settled. The entry's text and
    // number are changed together.
    if (exposure_auto->text == "Once" && AutoExposureSettled(mean)) {
      FeatureValue off = *exposure_auto;
      off.text = "Off";
      off.integer = 0;
      features_.Store("ExposureAuto", off);
    }
  }
  const FeatureValue* balance_auto = features_.Peek("BalanceWhiteAuto");
  const Feature* ratio = features_.Find(Features::kBalanceRatio);
  if (!shot.bayer || balance_auto == nullptr || balance_auto->text == "Off" || ratio == nullptr) return;
  const char* const channels[3] = {"Red", "Green", "Blue"};
  double ratios[3];
  // The ratios of the shot are the ones that coloured these pixels, so the correction starts from
  // them and not from the present values.
  for (int c = 0; c < 3; ++c) ratios[c] = shot.balance[c];
  NextBalanceRatios(pixels, shot.roi.width, shot.roi.height, shot.roi.x, shot.roi.y, ratios, ratio->min, ratio->max);
  for (int c = 0; c < 3; ++c) {
    FeatureValue value = *features_.Peek(Features::kBalanceRatio, channels[c]);
    value.number = ratios[c];
    features_.Store(Features::kBalanceRatio, value, channels[c]);
  }
}

}  // namespace Zelk::Sim
