#pragma once

#include <string>
#include <vector>

namespace Zelk::DebugView {

// The dialog filter of a list of extensions without dot: ".png{.png}.bmp{.bmp}" for png and bmp.
std::string BuildExtensionFilter(const std::vector<std::string>& extensions);
// From texts alternating description and pattern, the patterns' extensions: the pairs
// (Images, "*.png *.jpg"), (All, "*.*"), (Bitmaps, "*.bmp") give "png,jpg;bmp". Patterns that
// match everything ("*.*" and "*") are left out.
std::string ExtensionsFromFilterPairs(const std::vector<std::string>& texts);

// One entry of a dialog filter: a name and the extensions (with dot) it lets through.
struct FilterChoice {
  std::string name;
  std::vector<std::string> extensions;
};
// Reads a dialog filter: "name{.a,.b}" entries, one after another or separated by commas, and
// plain ".ext" entries between commas. ".*" lets every file through.
std::vector<FilterChoice> ParseDialogFilter(const std::string& filter);
// Whether the file name ends with one of the extensions, letters compared without case.
bool FilterPasses(const FilterChoice& choice, const std::string& file_name);

}  // namespace Zelk::DebugView
