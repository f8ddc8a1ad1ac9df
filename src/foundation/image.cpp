/*
 * Implements images as handles into a process-wide table of slot records. Create takes a slot,
 * reusing a kept buffer of the same type and size where it can, and Destroy gives the slot back,
 * normally leaving an owned buffer in it for the next Create. Table accesses hold the system's
 * lock, and the accessors check the handle first, so a stale one yields an empty result.
 */
#include <zelk/image.h>

#include <cstring>

#include "foundation/buffer_leases.h"
#include "foundation/image_store.h"
#include "foundation/kept_buffer.h"
#include "foundation/log.h"
#include "foundation/memory.h"

namespace Zelk {
namespace {

constexpr std::int32_t kMaxSide = 99999;

bool SideInRange(std::int32_t side) { return side >= 1 && side <= kMaxSide; }

// Frees only what the library owns, but clears the pointer in either case so that the record no
// longer refers to the old buffer.
void DropKeptBuffer(ImageSlot& slot) {
  if (slot.own && slot.data != nullptr) MemoryFree(slot.data);
  slot.data = nullptr;
}

}  // namespace

ImageSystem& Images() {
  static ImageSystem system;
  return system;
}

const char* ImageType::ToString(Enum value) {
  switch (value) {
    case None: return "ImageType::None";
    case Mono8: return "ImageType::Mono8";
    case RGB8: return "ImageType::RGB8";
    case BGR8: return "ImageType::BGR8";
  }
  return "Invalid!";
}

// Returns 0 for None and unknown values, which Create uses to reject them.
std::size_t ImageType::GetPixelSize(Enum value) {
  switch (value) {
    case Mono8: return 1;
    case RGB8:
    case BGR8: return 3;
    case None: break;
  }
  return 0;
}

Image Image::Create(ImageType::Enum type, Size size, std::uint8_t* data, bool own) {
  const std::size_t pixel_size = ImageType::GetPixelSize(type);
  if (!SideInRange(size.width) || !SideInRange(size.height) || pixel_size == 0) {
    ZELK_LOG_ERROR("Can not create image by invalid size of pixelsize!");
    return {};
  }
  // Widening before multiplying matters: 50000 x 50000 is 2,500,000,000, already too large for a
  // 32-bit int.
  const std::size_t bytes = static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) * pixel_size;

  ImageSystem& system = Images();
  auto lock = system.Lock();
  bool reused = false;
  const Handle handle = TakeSlot(
      system, own,
      [&](const ImageSlot& s) {
        // A leased buffer is passed over because its lease holders may still be reading the old
        // pixels.
        return s.own && s.type == type && s.width == size.width && s.height == size.height && s.data != nullptr &&
               !BufferLeased(s.data);
      },
      DropKeptBuffer, &reused);
  if (!system.IsValid(handle)) {
    ZELK_LOG_ERROR("Can not create since no valid handle is allocated!");
    return {};
  }
  ImageSlot& record = system.At(handle.slot);
  std::uint8_t* buffer = reused ? record.data : nullptr;
  bool owns = true;
  // With own false the caller's memory is used directly and never freed here. With own true the
  // data is copied below, and the caller keeps its buffer. Null data gives a library-owned buffer
  // whatever own says.
  if (data != nullptr && !own) {
    buffer = data;
    owns = false;
  } else if (buffer == nullptr) {
    buffer = static_cast<std::uint8_t*>(MemoryAlloc(bytes));
    if (buffer == nullptr) {
      // Returns the slot, or it would be lost to the table. Its data pointer is null by now, so it
      // cannot match as a kept buffer.
      system.Deallocate(handle);
      ZELK_LOG_ERROR("Can not allocat image memory! Memory is used up ?!");
      return {};
    }
  }
  record.width = size.width;
  record.height = size.height;
  record.type = type;
  record.own = owns;
  record.data = buffer;
  lock.unlock();

  // The new slot is known to nobody else yet, so the copy needs no lock.
  if (data != nullptr && own) {
    ZELK_LOG_DEBUG("Copy data from external data.");
    std::memcpy(buffer, data, bytes);
  }
  Image image;
  image.slot = handle.slot;
  image.id = handle.id;
  return image;
}

// An owned buffer stays in its record with type and size intact unless no_reuse is set; those
// fields are what Create matches on.
void Image::Destroy(Image image, bool no_reuse) {
  ImageSystem& system = Images();
  auto lock = system.Lock();
  if (!system.IsValid(image)) {
    ZELK_LOG_WARN("Destroying an invalid image!");
    return;
  }
  ImageSlot& record = system.At(image.slot);
  if (no_reuse) {
    record.type = 0;
    record.width = 0;
    record.height = 0;
    if (record.own) MemoryFree(record.data);
    record.data = nullptr;
  } else if (!record.own) {
    ZELK_LOG_DEBUG("External shared data could not be reused.");
    record.type = 0;
    record.width = 0;
    record.height = 0;
    // Forgets the caller's memory, so a later Create can neither reuse nor free it.
    record.data = nullptr;
  }
  // Raises the slot's id, which turns remaining copies of this handle invalid.
  system.Deallocate(image);
}

bool Image::IsValid() const {
  ImageSystem& system = Images();
  auto lock = system.Lock();
  return system.IsValid(*this);
}

Size Image::GetSize() const {
  ImageSystem& system = Images();
  auto lock = system.Lock();
  if (!system.IsValid(*this)) return {};
  const ImageSlot& record = system.At(slot);
  return {record.width, record.height};
}

ImageType::Enum Image::GetType() const {
  ImageSystem& system = Images();
  auto lock = system.Lock();
  if (!system.IsValid(*this)) return ImageType::None;
  return static_cast<ImageType::Enum>(system.At(slot).type);
}

std::uint8_t* Image::GetDataPtr() const {
  ImageSystem& system = Images();
  auto lock = system.Lock();
  if (!system.IsValid(*this)) return nullptr;
  return system.At(slot).data;
}

const std::uint8_t* Image::GetDataConstPtr() const { return GetDataPtr(); }

}  // namespace Zelk
