/*
 * Holds one record of 32-bit integers per string key in a process-wide hash map guarded by a
 * single mutex. The public accessors name a field by pointer to member and pass through Get or
 * Set; these, the two computed counts and the whole-record copy all run a small function on the
 * record under the lock. Each call locks on its own, so a width and a height read by two calls may
 * straddle another thread's update, while GetCameraImageInfo reads the fields at one moment.
 */
#include "reconstruction/camera_image_info.h"

#include <mutex>
#include <unordered_map>

namespace Zelk {
namespace {

struct Table {
  std::mutex mutex;
  std::unordered_map<std::string, CameraImageInfo> records;
};

// Built on the first call, which the language makes thread-safe, so accessors also work from other
// static initialisers.
Table& TheTable() {
  static Table table;
  return table;
}

// The lock is held until `fn` has returned, so `fn` must not call an accessor of this table:
// std::mutex is not recursive. The plain `auto` return type yields a value, never a reference into
// the map.
template <typename Fn>
auto WithRecord(const std::string& key, Fn fn) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  // operator[] inserts on a miss, so even a getter may change the map and needs the exclusive
  // lock.
  return fn(t.records[key]);
}

std::int32_t Get(const std::string& key, std::int32_t CameraImageInfo::*field) {
  return WithRecord(key, [field](CameraImageInfo& r) { return r.*field; });
}

bool Set(const std::string& key, std::int32_t CameraImageInfo::*field, std::int32_t value) {
  return WithRecord(key, [field, value](CameraImageInfo& r) {
    r.*field = value;
    return true;
  });
}

// The products wrap like the 32-bit integers they are stored in.
std::int32_t Product(std::int32_t a, std::int32_t b) {
  // Multiplying as unsigned keeps overflow defined: 50000 * 50000 = 2500000000 comes back as
  // -1794967296.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

}  // namespace

std::int32_t GetImageChannels(const std::string& key) { return Get(key, &CameraImageInfo::channels); }
bool SetImageChannels(const std::string& key, std::int32_t v) { return Set(key, &CameraImageInfo::channels, v); }
std::int32_t GetImageWidth(const std::string& key) { return Get(key, &CameraImageInfo::width); }
bool SetImageWidth(const std::string& key, std::int32_t v) { return Set(key, &CameraImageInfo::width, v); }
std::int32_t GetImageHeight(const std::string& key) { return Get(key, &CameraImageInfo::height); }
bool SetImageHeight(const std::string& key, std::int32_t v) { return Set(key, &CameraImageInfo::height, v); }
std::int32_t GetRawImageCount(const std::string& key) { return Get(key, &CameraImageInfo::raw_image_count); }
bool SetRawImageCount(const std::string& key, std::int32_t v) {
  return Set(key, &CameraImageInfo::raw_image_count, v);
}
std::int32_t GetCaptureImageCount(const std::string& key) { return Get(key, &CameraImageInfo::capture_image_count); }
bool SetCaptureImageCount(const std::string& key, std::int32_t v) {
  return Set(key, &CameraImageInfo::capture_image_count, v);
}
std::int32_t GetFrequencyCount(const std::string& key) { return Get(key, &CameraImageInfo::frequency_count); }
bool SetFrequencyCount(const std::string& key, std::int32_t v) {
  return Set(key, &CameraImageInfo::frequency_count, v);
}
std::int32_t GetImageSpare0(const std::string& key) { return Get(key, &CameraImageInfo::spare0); }
bool SetImageSpare0(const std::string& key, std::int32_t v) { return Set(key, &CameraImageInfo::spare0, v); }
std::int32_t GetImageSpare1(const std::string& key) { return Get(key, &CameraImageInfo::spare1); }
bool SetImageSpare1(const std::string& key, std::int32_t v) { return Set(key, &CameraImageInfo::spare1, v); }
std::int32_t GetNearDistance(const std::string& key) { return Get(key, &CameraImageInfo::near_distance); }
bool SetNearDistance(const std::string& key, std::int32_t v) { return Set(key, &CameraImageInfo::near_distance, v); }
std::int32_t GetFarDistance(const std::string& key) { return Get(key, &CameraImageInfo::far_distance); }
bool SetFarDistance(const std::string& key, std::int32_t v) { return Set(key, &CameraImageInfo::far_distance, v); }

std::int32_t GetImagePixelCount(const std::string& key) {
  // Setters do not refresh pixel_count, so a copied record shows the result of the last call here,
  // or 0 before the first.
  return WithRecord(key, [](CameraImageInfo& r) { return r.pixel_count = Product(r.height, r.width); });
}

std::int32_t GetImageByteCount(const std::string& key) {
  // Starts from height and width rather than pixel_count, so it does not depend on
  // GetImagePixelCount having run.
  return WithRecord(key,
                    [](CameraImageInfo& r) { return r.byte_count = Product(Product(r.height, r.width), r.channels); });
}

CameraImageInfo GetCameraImageInfo(const std::string& key) {
  return WithRecord(key, [](CameraImageInfo& r) { return r; });
}

}  // namespace Zelk
