#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/camera_sdk/common/camera_sim_api.h"
#include "sim/camera_sdk/common/feature_table.h"
#include "sim/camera_sdk/common/frame_renderer.h"
#include "sim/camera_sdk/common/sim_frame.h"
#include "sim/camera_sdk/common/sim_status.h"
#include "sim/camera_sdk/common/trigger_listener.h"
#include "sim/camera_sdk/common/unique_fd.h"
#include "sim/camera_sdk/common/user_memory.h"
#include "sim/render/rig.h"

namespace Zelk::Sim {

// One simulated camera of a rig, as every vendor SDK stand-in sees it: listed by its description,
// opened exclusively by one owner, configured through features by name and user memory, and, while
// open and acquiring, triggered by the board over the trigger line or by software.
//
// Triggering. An edge is taken only while the camera is connected, acquiring, its "TriggerMode" is
// "On" and its "TriggerSource" is the wired line (for a board edge: an event whose mask holds the
// camera's board index) or "Software" (for the "TriggerSoftware" command). With "TriggerMode" "Off"
// the camera sends nothing (it does not free-run). Each taken edge advances the frame counter; after
// the trigger delay, the exposure and the readout time the frame is drawn at the region of interest the
// edge found (the scene under the pattern the board projected, or the stamp) and handed to the sink.
//
// Threads. While open the camera runs one thread of its own: it listens on the trigger line, keeps
// the frames in flight and calls the sink. Everything else runs on the caller's thread; all of it is
// safe to call from several threads. Close joins the thread.
class ZELK_SIM_API SimCamera {
 public:
  using FrameSink = std::function<void(SimFrame&&)>;

  // The camera `index` of the rig, its features built from the standard table, then a vendor layer's
  // own features (see DefineFeatures), then the rig's changes; null with a reason when the rig's
  // changes do not fit.
  static std::shared_ptr<SimCamera> Create(std::shared_ptr<const Rig> rig, int index, std::string* error,
                                           const std::vector<Feature>& vendor_features = {});
  ~SimCamera();
  SimCamera(const SimCamera&) = delete;
  SimCamera& operator=(const SimCamera&) = delete;

  // What a listing shows.
  const CameraRig& Description() const { return rig_->cameras[static_cast<size_t>(index_)]; }
  const std::string& Serial() const { return Description().serial; }
  int Manufacturer() const { return Description().device.manufacturer; }
  int PortType() const { return Description().device.port_type; }
  const std::string& ModelName() const { return Description().device.model_name; }
  const std::string& VendorName() const { return vendor_name_; }
  bool IsColour() const { return Description().device.colour; }
  int BoardIndex() const { return board_index_; }

  // Link and ownership.
  bool IsConnected() const;
  void SetConnected(bool connected);  // unplugging drops the frames in flight
  UsbLink Link() const;
  void SetLink(UsbLink link);
  // The owner holding the camera (the one that opened it, or another process); empty when free.
  std::string Owner() const;
  // Connected and held by nobody: an exclusive open would succeed.
  bool IsAccessible() const;
  // Another process takes the camera (or, with "", lets it go).
  void SetExternalOwner(const std::string& owner);
  // Disconnected, Occupied (held by anyone, this owner too), or Ok.
  SimStatus Open(const std::string& owner);
  void Close();
  bool IsOpen() const;

  // GigE addressing; changes are refused (Occupied) while the camera is open.
  IpConfiguration Ip() const;
  SimStatus ForceIp(const std::string& ip, const std::string& netmask, const std::string& gateway);
  SimStatus SetIpMode(bool persistent, bool dhcp);
  SimStatus SetPersistentIp(const std::string& ip, const std::string& netmask, const std::string& gateway);

  // Features by their standard names (standard_features.h); the camera must be open and connected.
  // Writes act at once: the region of interest limits follow each other, "TriggerSoftware" fires,
  // "AcquisitionStart" and "AcquisitionStop" start and stop acquisition, "UserSetLoad" restores the
  // values the camera started with.
  SimStatus GetInt(const std::string& name, int64_t* value);
  SimStatus SetInt(const std::string& name, int64_t value);
  SimStatus GetIntRange(const std::string& name, IntRange* range);
  SimStatus GetFloat(const std::string& name, double* value);
  SimStatus SetFloat(const std::string& name, double value);
  SimStatus GetFloatRange(const std::string& name, FloatRange* range);
  SimStatus GetBool(const std::string& name, bool* value);
  SimStatus SetBool(const std::string& name, bool value);
  SimStatus GetEnum(const std::string& name, std::string* entry, int64_t* number);
  SimStatus SetEnumEntry(const std::string& name, const std::string& entry);
  SimStatus SetEnumNumber(const std::string& name, int64_t number);
  SimStatus GetEnumEntries(const std::string& name, std::vector<std::pair<std::string, int64_t>>* entries);
  SimStatus GetString(const std::string& name, std::string* value);
  SimStatus SetString(const std::string& name, const std::string& value);
  SimStatus Execute(const std::string& name);
  // Whether the camera has the feature (open or not): what an "is implemented" query answers.
  bool HasFeature(const std::string& name) const;
  // The kind of a feature the camera has (open or not); false when it has none. SDKs whose nodes are
  // typed look it up before they hand out a node.
  bool FeatureKindOf(const std::string& name, FeatureKind* kind) const;
  // Every write so far with the camera's answer, oldest first.
  std::vector<FeatureWrite> FeatureWrites() const;
  void ClearFeatureWrites();
  // A vendor layer's own features (its names, kinds, limits, entry numbers): each is added or replaces
  // the standard one, and the rig's changes are applied again on top.
  bool DefineFeatures(const std::vector<Feature>& features, std::string* error);

  // User memory; the camera must be open and connected.
  SimStatus ReadMemory(uint64_t address, void* out, size_t length);
  SimStatus WriteMemory(uint64_t address, const void* data, size_t length);

  // Delivery. The sink runs on the camera's thread, one frame at a time; setting another (or none)
  // returns once a delivery in progress has ended, so after SetSink(nullptr) the old sink is never
  // called again. A sink must not call SetSink or Close.
  void SetSink(FrameSink sink);
  SimStatus StartAcquisition();
  SimStatus StopAcquisition();  // frames in flight are dropped; a disconnected camera stops too
  bool IsAcquiring() const;
  // The "TriggerSource" entry the board's cable is wired to (the rig's "trigger_line" until set).
  void SetWiredLine(const std::string& line);
  std::string WiredLine() const;

  // Counters since open: edges taken (what the frame counter shows, unless it was reset), frames sent,
  // edges on the camera's bit that it did not take.
  uint32_t FrameCounter() const;
  uint32_t FramesSent() const;
  uint32_t EdgesIgnored() const;
  // The trigger line's socket is bound (the rig names a channel and the camera is open); why not, when
  // binding failed.
  bool TriggerLineReady() const;
  std::string TriggerLineError() const;

  // Arms a one-shot fault: frame faults strike at the plan's edge counted from the next taken edge
  // (1 = the next one), feature faults at the next access of the feature, link and ownership faults
  // at the next Open.
  void ArmFault(const FaultPlan& fault);

 private:
  using Clock = std::chrono::steady_clock;

  struct PendingFrame {
    Clock::time_point due;
    Clock::time_point exposure_start;
    FrameShot shot;
    bool software = false;
    bool incomplete = false;
  };
  struct ArmedFault {
    FaultPlan plan;
    uint64_t edge = 0;  // taken edges since the camera was built
  };
  // What the projector shows, as the last event on the line told.
  struct Projection {
    int pattern_index = -1;
    int brightness = 0;
    int colour = 8;
    Clock::time_point start;
    Clock::time_point end;
  };

  SimCamera(std::shared_ptr<const Rig> rig, int index);
  bool BuildFeatures(const std::vector<Feature>& vendor_features, std::string* error);
  SimStatus Usable() const;
  // Runs a feature access under the lock when the camera is usable, then the camera's reaction.
  template <typename Accessor>
  SimStatus Access(const std::string& name, bool writes, Accessor access);
  void React(const std::string& name);
  void RefreshDerivedValues();
  void ArmLocked(const FaultPlan& fault, uint64_t edge);
  // Under the lock: the edge is taken or ignored; `lit` is what the projector shows, null when nothing.
  void TakeEdge(Clock::time_point now, bool software, const Projection* lit, uint32_t sequence);
  FrameShot Shot(Clock::time_point now, const Projection* lit, uint32_t sequence);
  void Wake();
  void Run();
  void ReceiveEvents();
  void DeliverDue();
  // The automatic exposure and white balance, when on, learn from a frame the camera sends.
  void RunAutoFunctions(const FrameShot& shot, const std::vector<uint8_t>& pixels);
  // A number feature's value as a double, whether it is an integer or a float; fallback without one.
  double NumberLocked(const char* name, double fallback) const;

  std::shared_ptr<const Rig> rig_;
  const int index_;
  const int board_index_;
  std::string vendor_name_;

  // Serialises Open and Close, which start and end the camera's thread; guards what only they change.
  mutable std::mutex lifecycle_mutex_;
  std::string trigger_line_error_;

  mutable std::mutex mutex_;
  FeatureTable features_;
  FeatureTable initial_features_;
  UserMemory memory_;
  IpConfiguration ip_;
  UsbLink link_;
  bool connected_;
  std::string external_owner_;
  std::string owner_;
  bool open_ = false;
  bool acquiring_ = false;
  std::string wired_line_;
  uint32_t counter_ = 0;
  uint32_t sent_ = 0;
  uint32_t ignored_ = 0;
  uint64_t taken_total_ = 0;
  std::vector<ArmedFault> faults_;
  bool occupied_next_open_ = false;
  bool usb2_next_open_ = false;
  std::vector<PendingFrame> in_flight_;
  Projection projection_;
  bool stop_ = false;

  std::mutex sink_mutex_;
  FrameSink sink_;

  UniqueFd wake_;
  std::unique_ptr<TriggerListener> listener_;
  std::unique_ptr<FrameRenderer> renderer_;  // used by the camera's thread only
  std::thread thread_;
};

}  // namespace Zelk::Sim
