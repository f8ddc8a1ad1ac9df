#include "buffer_views.h"

#include <exception>
#include <memory>
#include <new>

namespace PyZelk {
namespace {

// What a buffer owns until it is released: its lease and the arrays its description points at.
struct LeasedView {
  Zelk::DataLease lease;
  ViewLayout layout;
  std::vector<Py_ssize_t> strides;
};

}  // namespace

int GetLeasedView(PyObject* self, Py_buffer* view, int flags, ViewSource source) {
  view->obj = nullptr;
  std::unique_ptr<LeasedView> leased;
  try {
    leased = std::make_unique<LeasedView>();
    source(self, &leased->lease, &leased->layout);
    // Row-major: each dimension steps over everything the later ones span.
    const std::vector<Py_ssize_t>& shape = leased->layout.shape;
    leased->strides.assign(shape.size(), static_cast<Py_ssize_t>(leased->layout.item_size));
    for (std::size_t d = shape.size(); d-- > 1;) leased->strides[d - 1] = leased->strides[d] * shape[d];
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
    return -1;
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_BufferError, e.what());
    return -1;
  }
  const ViewLayout& layout = leased->layout;
  Py_ssize_t count = layout.shape.empty() ? 0 : 1;
  for (const Py_ssize_t extent : layout.shape) count *= extent;

  view->buf = leased->lease.Data();
  view->len = count * static_cast<Py_ssize_t>(layout.item_size);
  view->readonly = 0;
  view->itemsize = static_cast<Py_ssize_t>(layout.item_size);
  view->format = (flags & PyBUF_FORMAT) == PyBUF_FORMAT ? const_cast<char*>(layout.format) : nullptr;
  if ((flags & PyBUF_ND) == PyBUF_ND) {
    view->ndim = static_cast<int>(layout.shape.size());
    view->shape = leased->layout.shape.data();
  } else {
    // A plain run of bytes, which every one of these layouts is.
    view->ndim = 1;
    view->shape = nullptr;
  }
  view->strides = (flags & PyBUF_STRIDES) == PyBUF_STRIDES ? leased->strides.data() : nullptr;
  view->suboffsets = nullptr;
  view->internal = leased.release();
  view->obj = self;
  Py_INCREF(self);
  return 0;
}

void ReleaseLeasedView(PyObject*, Py_buffer* view) { delete static_cast<LeasedView*>(view->internal); }

}  // namespace PyZelk
