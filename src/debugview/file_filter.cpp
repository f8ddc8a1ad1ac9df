/*
 * Converts between lists of file extensions and the filter text of the file dialog, and tests file
 * names against the result. ParseDialogFilter reads back what BuildExtensionFilter writes, and
 * FilterPasses takes one of the parsed choices. The functions keep no state, and malformed text
 * gives fewer or odd choices, not an error.
 */
#include "debugview/file_filter.h"

#include <algorithm>
#include <cctype>

namespace Zelk::DebugView {
namespace {

// The search resumes behind the inserted text, so a replacement is not scanned again; from must
// not be empty.
void ReplaceAll(std::string* text, const std::string& from, const std::string& to) {
  for (std::size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size()))
    text->replace(at, from.size(), to);
}

bool EndsWithNoCase(const std::string& text, const std::string& end) {
  if (end.size() > text.size()) return false;
  const std::size_t start = text.size() - end.size();
  for (std::size_t i = 0; i < end.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[start + i])) != std::tolower(static_cast<unsigned char>(end[i])))
      return false;
  }
  return true;
}

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A missing comma counts as one at the end of the text, which sets start past the size and ends
// the loop. Empty parts are dropped: ".a, ,.b" gives ".a" and ".b".
std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    std::string part = Trimmed(text.substr(start, comma - start));
    if (!part.empty()) parts.push_back(std::move(part));
    start = comma + 1;
  }
  return parts;
}

}  // namespace

std::string BuildExtensionFilter(const std::vector<std::string>& extensions) {
  std::string filter;
  for (const std::string& extension : extensions) filter += "." + extension + "{." + extension + "}";
  return filter;
}

std::string ExtensionsFromFilterPairs(const std::vector<std::string>& texts) {
  std::string joined;
  // Patterns sit at the odd indexes, so a last description without a pattern is ignored.
  for (std::size_t i = 1; i < texts.size(); i += 2) {
    if (texts[i] == "*.*" || texts[i] == "*") continue;
    joined += texts[i] + ";";
  }
  if (joined.empty()) return joined;
  // The last ";" goes first; "*.png *.jpg;*.bmp" then becomes "png jpg;bmp", and the spaces turn
  // into commas.
  joined.pop_back();
  ReplaceAll(&joined, "*.", "");
  ReplaceAll(&joined, " ", ",");
  return joined;
}

std::vector<FilterChoice> ParseDialogFilter(const std::string& filter) {
  std::vector<FilterChoice> choices;
  std::string name;
  std::size_t i = 0;
  while (i < filter.size()) {
    const char c = filter[i];
    if (c == '{') {
      // Without a closing brace the rest of the text is read as the extension list, and i then
      // moves past the end.
      const std::size_t close = std::min(filter.find('}', i), filter.size());
      choices.push_back({name, SplitCommas(filter.substr(i + 1, close - i - 1))});
      name.clear();
      i = close + 1;
    } else if (c == ',') {
      name = Trimmed(name);
      // After a "}" the name is empty, so a comma between two braced entries adds no choice.
      if (!name.empty()) choices.push_back({name, {name}});
      name.clear();
      ++i;
    } else {
      name += c;
      ++i;
    }
  }
  name = Trimmed(name);
  if (!name.empty()) choices.push_back({name, {name}});
  return choices;
}

bool FilterPasses(const FilterChoice& choice, const std::string& file_name) {
  for (const std::string& extension : choice.extensions) {
    if (extension == ".*" || extension == "*" || EndsWithNoCase(file_name, extension)) return true;
  }
  return false;
}

}  // namespace Zelk::DebugView
