#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace Zelk {

// A file written beside its destination under a name of its own and renamed over the destination
// only when every byte is written and the file closed: a failure leaves whatever was at the path
// before, and no half-written file. Without Commit the temporary file is removed.
class ReplacingFile {
 public:
  explicit ReplacingFile(std::string path) : path_(std::move(path)) {}
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Each returns false with the reason in *why (the system's error text).
  bool Open(std::string* why);
  bool Write(const std::uint8_t* bytes, std::size_t size, std::string* why);
  bool Commit(std::string* why);

 private:
  std::string path_;
  std::string temporary_;
  int fd_ = -1;
};

}  // namespace Zelk
