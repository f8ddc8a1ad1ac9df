/*
 * Covers the way from extension lists to the dialog's filter text and on to the decision whether a
 * file name passes. One function builds the text from extensions, another reads such text into
 * named choices, and a third matches names against a choice. Name and pattern pairs are reduced to
 * extensions separately.
 */
#include "debugview/file_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Zelk::DebugView {
namespace {

TEST(FileFilterTest, ExtensionsBecomeOneFilterEntryEach) {
  EXPECT_EQ(BuildExtensionFilter({"png", "bmp"}), ".png{.png}.bmp{.bmp}");
  EXPECT_EQ(BuildExtensionFilter({}), "");
  const std::string long_extension(200, 'e');
  EXPECT_EQ(BuildExtensionFilter({long_extension}), "." + long_extension + "{." + long_extension + "}");
}

TEST(FileFilterTest, FilterPairsGiveTheirPatternsExtensions) {
  struct Case {
    std::vector<std::string> texts;
    std::string extensions;
  };
  // Texts alternate between a name and its patterns. A semicolon separates pairs and a comma the
  // extensions within one. Catch-all patterns give nothing, so the "All" pair vanishes without
  // leaving an empty entry, and a last name without patterns is ignored.
  const std::vector<Case> cases = {
      {{"Images", "*.png *.jpg", "All", "*.*", "Bitmaps", "*.bmp"}, "png,jpg;bmp"},
      {{}, ""},
      {{"All", "*.*", "Any", "*"}, ""},
      {{"Text", "*.txt"}, "txt"},
      {{"Odd one out"}, ""},
      {{"Tiff", "*.tif *.tiff", "Trailing"}, "tif,tiff"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtensionsFromFilterPairs(c.texts), c.extensions);
}

TEST(FileFilterTest, DialogFiltersAreReadIntoNamedChoices) {
  const std::vector<FilterChoice> built = ParseDialogFilter(BuildExtensionFilter({"png", "bmp"}));
  ASSERT_EQ(built.size(), 2u);
  EXPECT_EQ(built[0].name, ".png");
  EXPECT_EQ(built[0].extensions, std::vector<std::string>{".png"});
  EXPECT_EQ(built[1].name, ".bmp");

  // A comma inside braces separates extensions and one outside separates choices; the blank before
  // .jpg is dropped, and an unclosed brace runs to the end of the text.
  const std::vector<FilterChoice> mixed = ParseDialogFilter("Images{.png, .jpg},.txt,Unclosed{.a");
  ASSERT_EQ(mixed.size(), 3u);
  EXPECT_EQ(mixed[0].extensions, (std::vector<std::string>{".png", ".jpg"}));
  EXPECT_EQ(mixed[1].name, ".txt");
  EXPECT_EQ(mixed[2].extensions, std::vector<std::string>{".a"});
  EXPECT_TRUE(ParseDialogFilter("").empty());
}

TEST(FileFilterTest, ChoicesLetThroughTheirExtensionsWithoutCase) {
  const FilterChoice images{"Images", {".png", ".jpg"}};
  EXPECT_TRUE(FilterPasses(images, "a.PNG"));
  EXPECT_TRUE(FilterPasses(images, "b.jpg"));
  // Only the last extension counts, and a bare "png" has none.
  EXPECT_FALSE(FilterPasses(images, "c.png.txt"));
  EXPECT_FALSE(FilterPasses(images, "png"));
  EXPECT_TRUE(FilterPasses({"All", {".*"}}, "anything"));
}

}  // namespace
}  // namespace Zelk::DebugView
