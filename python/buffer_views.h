#pragma once

#include <zelk/data_lease.h>

#include <cstddef>
#include <vector>

#include "bindings.h"

namespace PyZelk {

// How a view lays out the memory that its lease holds: "B" bytes or "d" doubles, row-major.
struct ViewLayout {
  const char* format = "";
  std::size_t item_size = 0;
  std::vector<Py_ssize_t> shape;
};

// A class's buffer provider: the memory of the instance `self` (with a lease on it) and its layout,
// taken at one instant.
using ViewSource = void (*)(py::handle self, Zelk::DataLease* lease, ViewLayout* layout);

// Fills a buffer request from `source`; the buffer owns the lease until it is released.
int GetLeasedView(PyObject* self, Py_buffer* view, int flags, ViewSource source);
void ReleaseLeasedView(PyObject* self, Py_buffer* view);

template <ViewSource Source>
int GetLeasedViewOf(PyObject* self, Py_buffer* view, int flags) {
  return GetLeasedView(self, view, flags, Source);
}

// Makes every buffer that an instance of `cls` gives out hold a lease of its own: an array made over
// a view keeps the memory alive after a capture, Close or Destroy has released it from its handle,
// instead of reading freed memory. `cls` was registered with py::buffer_protocol().
template <ViewSource Source>
void ProvideLeasedViews(py::handle cls) {
  auto* type = reinterpret_cast<PyHeapTypeObject*>(cls.ptr());
  type->as_buffer.bf_getbuffer = &GetLeasedViewOf<Source>;
  type->as_buffer.bf_releasebuffer = &ReleaseLeasedView;
}

}  // namespace PyZelk
