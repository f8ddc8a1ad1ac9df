#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "bindings.h"

namespace PyZelk {

// An enum's number as Python sees it: 32 bits without sign, whatever the library enum's own type.
template <typename T>
std::uint32_t Number(T value) {
  return static_cast<std::uint32_t>(value);
}

// Registers a library enum under `name` with its value names in order, then copies the names to
// module scope (replacing names an earlier enum copied there). Instances take only numbers from 0 to
// 2^32 - 1, and a name is never turned into arithmetic or bit operators: combinations of bits are
// made from their number.
template <typename T>
py::enum_<T> BindEnum(py::module_& m, const char* name, std::initializer_list<std::pair<const char*, T>> values) {
  py::enum_<T> cls(m, name);
  // The generic members read the number through the library type's own sign and width; these read
  // it as the unsigned 32-bit number that every instance holds.
  for (const char* member : {"__init__", "__int__", "__index__", "__setstate__"}) py::delattr(cls, member);
  cls.def(py::init([](std::uint32_t value) { return static_cast<T>(value); }), py::arg("value"));
  cls.def_property_readonly("value", &Number<T>);
  cls.def("__int__", &Number<T>);
  cls.def("__index__", &Number<T>);
  cls.def(py::pickle(&Number<T>, [](std::uint32_t state) { return static_cast<T>(state); }));
  for (const auto& [value_name, value] : values) cls.value(value_name, value);
  cls.export_values();
  return cls;
}

}  // namespace PyZelk
