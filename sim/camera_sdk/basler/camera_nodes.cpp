/*
 * Puts GenApi node interfaces over a simulated camera. CameraNodeMap asks the camera for a
 * feature's kind and hands out a node of the matching class; such a node keeps no value, only the
 * shared camera and the feature name, and forwards each access. A status other than Ok passes
 * through Check to RaiseFor and leaves as an exception. ValueNode works without a camera: it holds
 * its number in an atomic and checks the limits itself.
 */
#include "camera_nodes.h"

#include <fmt/format.h>

namespace Zelk::Sim::Basler {
namespace {

using GenICam::gcstring;

// The camera's answer, raised when it is not Ok.
void Check(SimStatus status, const std::string& name) {
  if (status != SimStatus::Ok) RaiseFor(status, name);
}

// A value beyond the limits: the text tells which limit, as pylon's range checks do.
template <typename Value>
[[noreturn]] void RaiseOutOfRange(const std::string& name, Value value, Value min, Value max) {
  // The two limits are tested first, so what reaches the last throw lies within them and must have
  // missed the increment. With limits 0 to 10, the value 12 gets the Max text, -1 the Min text and
  // 7 the increment text.
  if (value > max) {
    throw GenICam::OutOfRangeException(
        fmt::format("Value = {} must be smaller than or equal Max = {}. : OutOfRangeException thrown in node '{}'",
                    value, max, name));
  }
  if (value < min) {
    throw GenICam::OutOfRangeException(
        fmt::format("Value = {} must be greater than or equal Min = {}. : OutOfRangeException thrown in node '{}'",
                    value, min, name));
  }
  throw GenICam::OutOfRangeException(fmt::format(
      "Value = {} must be a multiple of the increment. : OutOfRangeException thrown in node '{}'", value, name));
}

// INode is a virtual base, so that a class deriving from both NodeBase and a GenApi interface
// contains one INode, and the GetName here serves both sides.
class NodeBase : public virtual GenApi::INode {
 public:
  NodeBase(std::shared_ptr<SimCamera> camera, std::string name) : camera_(std::move(camera)), name_(std::move(name)) {}
  gcstring GetName() const override { return name_; }

 protected:
  SimCamera& Camera() const { return *camera_; }
  const std::string& Name() const { return name_; }

 private:
  std::shared_ptr<SimCamera> camera_;
  std::string name_;
};

class IntegerNode final : public NodeBase, public GenApi::IInteger {
 public:
  using NodeBase::NodeBase;
  void SetValue(int64_t value, bool) override {
    // The camera judges the value; the limits are fetched only after a refusal, to word the
    // message.
    const SimStatus status = Camera().SetInt(Name(), value);
    if (status == SimStatus::OutOfRange) {
      IntRange range;
      // If the limits cannot be read either, the exception tells of that second failure instead.
      Check(Camera().GetIntRange(Name(), &range), Name());
      RaiseOutOfRange<int64_t>(Name(), value, range.min, range.max);
    }
    // RaiseOutOfRange does not return, so only the other statuses get here, and Ok passes
    // silently.
    Check(status, Name());
  }
  int64_t GetValue(bool, bool) override {
    int64_t value = 0;
    Check(Camera().GetInt(Name(), &value), Name());
    return value;
  }
  int64_t GetMin() override { return Range().min; }
  int64_t GetMax() override { return Range().max; }
  int64_t GetInc() override { return Range().increment; }

 private:
  // The limits are asked from the camera on every call rather than kept, so a change of them shows
  // at once.
  IntRange Range() {
    IntRange range;
    Check(Camera().GetIntRange(Name(), &range), Name());
    return range;
  }
};

class FloatNode final : public NodeBase, public GenApi::IFloat {
 public:
  using NodeBase::NodeBase;
  void SetValue(double value, bool) override {
    const SimStatus status = Camera().SetFloat(Name(), value);
    // Same path as for integers: the refusal comes first, then the limits for the text.
    if (status == SimStatus::OutOfRange) {
      FloatRange range;
      Check(Camera().GetFloatRange(Name(), &range), Name());
      RaiseOutOfRange<double>(Name(), value, range.min, range.max);
    }
    Check(status, Name());
  }
  double GetValue(bool, bool) override {
    double value = 0.0;
    Check(Camera().GetFloat(Name(), &value), Name());
    return value;
  }
  double GetMin() override { return Range().min; }
  double GetMax() override { return Range().max; }

 private:
  FloatRange Range() {
    FloatRange range;
    Check(Camera().GetFloatRange(Name(), &range), Name());
    return range;
  }
};

class BooleanNode final : public NodeBase, public GenApi::IBoolean {
 public:
  using NodeBase::NodeBase;
  void SetValue(bool value, bool) override { Check(Camera().SetBool(Name(), value), Name()); }
  bool GetValue(bool, bool) override {
    bool value = false;
    Check(Camera().GetBool(Name(), &value), Name());
    return value;
  }
};

class EnumerationNode final : public NodeBase, public GenApi::IEnumeration {
 public:
  using NodeBase::NodeBase;
  // An entry the camera answers with UnknownEntry reaches the caller as InvalidArgumentException.
  void FromString(const gcstring& entry, bool) override { Check(Camera().SetEnumEntry(Name(), entry), Name()); }
  gcstring ToString(bool, bool) override {
    std::string entry;
    int64_t number = 0;
    // GetEnum delivers the entry's text and number together; only the text is needed here.
    Check(Camera().GetEnum(Name(), &entry, &number), Name());
    return entry;
  }
  void GetSymbolics(GenApi::StringList_t& symbolics) override {
    std::vector<std::pair<std::string, int64_t>> entries;
    Check(Camera().GetEnumEntries(Name(), &entries), Name());
    // Cleared after the query, so the caller's list survives when Check throws.
    symbolics.clear();
    for (const auto& entry : entries) symbolics.push_back(entry.first);
  }
};

class CommandNode final : public NodeBase, public GenApi::ICommand {
 public:
  using NodeBase::NodeBase;
  void Execute(bool) override { Check(Camera().Execute(Name()), Name()); }
  // Execute returns only after the camera's own call has returned, so no command is left pending
  // to wait for.
  bool IsDone(bool) override { return true; }
};

// Texts are read-only here: the library reads the model name from the device info.
class StringNode final : public NodeBase {
 public:
  using NodeBase::NodeBase;
};

std::unique_ptr<GenApi::INode> MakeNode(FeatureKind kind, const std::shared_ptr<SimCamera>& camera,
                                        const std::string& name) {
  // There is no default case, which lets the compiler warn when a new FeatureKind has no node
  // class; the null below only serves values outside the enumeration.
  switch (kind) {
    case FeatureKind::Integer: return std::make_unique<IntegerNode>(camera, name);
    case FeatureKind::Float: return std::make_unique<FloatNode>(camera, name);
    case FeatureKind::Boolean: return std::make_unique<BooleanNode>(camera, name);
    case FeatureKind::Enumeration: return std::make_unique<EnumerationNode>(camera, name);
    case FeatureKind::Command: return std::make_unique<CommandNode>(camera, name);
    case FeatureKind::String: return std::make_unique<StringNode>(camera, name);
  }
  return nullptr;
}

}  // namespace

// Sorts the statuses by exception class: access errors for a node that cannot be used as things
// stand, runtime errors for a lost, occupied or silent device, and others for wrong values, kinds
// or entries. InvalidArgument and even Ok fall out of the switch to the final throw, which keeps
// the [[noreturn]] promise for every status.
void RaiseFor(SimStatus status, const std::string& name) {
  const std::string where = fmt::format(" (node '{}')", name);
  switch (status) {
    case SimStatus::NotAvailable: throw GenICam::AccessException("Node is not available" + where);
    case SimStatus::NotWritable: throw GenICam::AccessException("Node is not writable" + where);
    case SimStatus::Refused: throw GenICam::AccessException("The device refused the value" + where);
    case SimStatus::OutOfRange: throw GenICam::OutOfRangeException("Value out of range" + where);
    case SimStatus::WrongKind: throw GenICam::LogicalErrorException("Node is of another type" + where);
    case SimStatus::UnknownEntry: throw GenICam::InvalidArgumentException("Enumeration has no such entry" + where);
    case SimStatus::NotOpen: throw GenICam::AccessException("Node is not readable: the device is not open" + where);
    case SimStatus::Disconnected: throw GenICam::RuntimeException("The device has been removed" + where);
    case SimStatus::Occupied: throw GenICam::RuntimeException("Device is exclusively opened by another client" + where);
    case SimStatus::Timeout: throw GenICam::RuntimeException("The device did not answer in time" + where);
    case SimStatus::InvalidArgument:
    case SimStatus::Ok: break;
  }
  throw GenICam::InvalidArgumentException("Invalid argument" + where);
}

GenApi::INode* CameraNodeMap::GetNode(const GenApi::gcstring& name) const {
  FeatureKind kind;
  // Asked afresh on each call, so the kind is the current one; a feature the camera does not have
  // gives null instead of an exception. The kind is read only after a true answer.
  if (!camera_->FeatureKindOf(name, &kind)) return nullptr;
  // Guards the node table alone; accesses made through the returned node run without this mutex.
  std::lock_guard<std::mutex> lock(mutex_);
  KindedNode& node = nodes_[name];
  // A new name starts as an empty entry and is filled here; later calls return the same node while
  // the kind stays the same. A changed kind destroys the old node, so pointers to it must not be
  // used after that.
  if (node.node == nullptr || node.kind != kind) node = KindedNode{kind, MakeNode(kind, camera_, name)};
  return node.node.get();
}

void ValueNode::CheckAvailable() const {
  if (!available_) throw GenICam::AccessException("Node is not available (node '" + name_ + "')");
}

// Availability is checked before the range, so an unavailable node raises AccessException whatever
// the value.
void ValueNode::SetValue(int64_t value, bool) {
  CheckAvailable();
  // Both limits are allowed values. Only values beyond them are passed on, so the increment text
  // cannot come from here.
  if (value < min_ || value > max_) RaiseOutOfRange<int64_t>(name_, value, min_, max_);
  value_ = value;
}

int64_t ValueNode::GetValue(bool, bool) {
  CheckAvailable();
  return value_;
}

}  // namespace Zelk::Sim::Basler
