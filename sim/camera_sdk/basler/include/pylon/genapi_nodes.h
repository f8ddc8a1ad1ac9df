#pragma once

// GenApi's typed nodes and node map, reached by feature name.

#include <cstdint>

#include "pylon/genicam_base.h"

namespace GenApi {

using GenICam::gcstring;
using StringList_t = GenICam::gcstring_vector;

class PYLON_SIM_API INode {
 public:
  virtual ~INode();
  virtual gcstring GetName() const = 0;
};

// Writes verify the value by default; reads neither verify nor bypass the cache unless asked.
class PYLON_SIM_API IInteger : virtual public INode {
 public:
  virtual void SetValue(int64_t value, bool verify = true) = 0;
  virtual int64_t GetValue(bool verify = false, bool ignore_cache = false) = 0;
  virtual int64_t GetMin() = 0;
  virtual int64_t GetMax() = 0;
  virtual int64_t GetInc() = 0;
};

class PYLON_SIM_API IFloat : virtual public INode {
 public:
  virtual void SetValue(double value, bool verify = true) = 0;
  virtual double GetValue(bool verify = false, bool ignore_cache = false) = 0;
  virtual double GetMin() = 0;
  virtual double GetMax() = 0;
};

class PYLON_SIM_API IBoolean : virtual public INode {
 public:
  virtual void SetValue(bool value, bool verify = true) = 0;
  virtual bool GetValue(bool verify = false, bool ignore_cache = false) = 0;
};

class PYLON_SIM_API IEnumeration : virtual public INode {
 public:
  virtual void FromString(const gcstring& entry, bool verify = true) = 0;
  virtual gcstring ToString(bool verify = false, bool ignore_cache = false) = 0;
  virtual void GetSymbolics(StringList_t& symbolics) = 0;
};

class PYLON_SIM_API ICommand : virtual public INode {
 public:
  virtual void Execute(bool verify = true) = 0;
  virtual bool IsDone(bool verify = true) = 0;
};

class PYLON_SIM_API INodeMap {
 public:
  virtual ~INodeMap();
  // The node of that name; null when the device has no such feature.
  virtual INode* GetNode(const gcstring& name) const = 0;
};

// A node seen through one of its interfaces; using an empty pointer raises, as using a feature that
// the by-name lookup did not find does.
template <class Interface>
class CPointer {
 public:
  CPointer() = default;
  // Converts implicitly, so a node map lookup can be assigned to a typed pointer.
  CPointer(INode* node) : node_(dynamic_cast<Interface*>(node)) {}
  bool IsValid() const { return node_ != nullptr; }
  Interface* operator->() const {
    if (node_ == nullptr) throw GenICam::LogicalErrorException("NULL pointer dereferenced");
    return node_;
  }

 private:
  Interface* node_ = nullptr;
};

using CIntegerPtr = CPointer<IInteger>;
using CFloatPtr = CPointer<IFloat>;
using CBooleanPtr = CPointer<IBoolean>;
using CEnumerationPtr = CPointer<IEnumeration>;
using CCommandPtr = CPointer<ICommand>;

}  // namespace GenApi
