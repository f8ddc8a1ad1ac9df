// A settings file as a user or another computer hands it over: read into the record with every
// range check, and a record that was read writes a text that reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "api/settings_file.h"
#include "quiet_log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  Zelk::SettingFileRecord record;
  if (!Zelk::ReadSettingFile(record, in)) return 0;
  const std::string text = Zelk::SettingFileText(record);
  std::istringstream again(text);
  Zelk::SettingFileRecord reread;
  if (!Zelk::ReadSettingFile(reread, again) || Zelk::SettingFileText(reread) != text) std::abort();
  return 0;
}
