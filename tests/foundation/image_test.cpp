/*
 * Follows Image handles from creation to destruction and checks who owns the pixel memory at each
 * stage. A handle is a plain pair of slot and id, so a test can keep a copy after Destroy and ask
 * what the stale value still answers. Memory is watched through the running totals of
 * MemoryGetStatistics: a test takes a snapshot, acts, and compares the difference. Destroy with
 * false may leave a buffer behind in its slot, therefore the tests end with true to hand slots and
 * memory back for the tests that follow.
 */
#include <gtest/gtest.h>
#include <zelk/confidence_map.h>
#include <zelk/depth_map.h>
#include <zelk/image.h>
#include <zelk/point_map.h>

#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include "foundation/memory.h"
#include "support/log_capture.h"

namespace Zelk {
namespace {

// Applications and the binding copy these around as plain 8-byte values.
static_assert(sizeof(Image) == 8 && std::is_trivially_copyable_v<Image>);
static_assert(sizeof(PointMap) == 8 && std::is_trivially_copyable_v<PointMap>);
static_assert(sizeof(DepthMap) == 8 && sizeof(ConfidenceMap) == 8);

std::uint64_t Malloced() { return MemoryGetStatistics().count_malloced; }
std::uint64_t Freed() { return MemoryGetStatistics().count_freed; }

TEST(ImageType, NamesAndPixelSizes) {
  const struct {
    int value;
    const char* name;
    std::size_t pixel_size;
  } cases[] = {{0, "ImageType::None", 0}, {1, "ImageType::Mono8", 1}, {2, "ImageType::RGB8", 3},
               {3, "ImageType::BGR8", 3}, {4, "Invalid!", 0},         {-1, "Invalid!", 0}};
  for (const auto& c : cases) {
    const auto type = static_cast<ImageType::Enum>(c.value);
    EXPECT_STREQ(ImageType::ToString(type), c.name);
    EXPECT_EQ(ImageType::GetPixelSize(type), c.pixel_size);
  }
}

// Zero, negative and too large sizes are refused, as are types whose pixel size is 0. A refusal
// returns the empty handle, slot 0 and id 0.
TEST(Image, RefusesSizesOutsideRangeAndTypesWithoutPixelSize) {
  const struct {
    int type;
    Size size;
  } refused[] = {{ImageType::Mono8, {0, 10}},
                 {ImageType::Mono8, {100000, 10}},
                 {ImageType::Mono8, {10, -1}},
                 {ImageType::None, {10, 10}},
                 {4, {10, 10}},
                 {ImageType::RGB8, {10, 100000}}};
  LogCapture log;
  for (const auto& c : refused) {
    const Image image = Image::Create(static_cast<ImageType::Enum>(c.type), c.size);
    EXPECT_EQ(image.slot, 0u);
    EXPECT_EQ(image.id, 0);
    EXPECT_FALSE(image.IsValid());
  }
  // Comparing the whole list demands exactly one error per refused case, and no other record in
  // between.
  EXPECT_EQ(log.Records(), std::vector<std::string>(std::size(refused),
                                                    "error|Create:Can not create image by invalid size of pixelsize!"));
  // 99999 is the largest width accepted; 100000 was refused above.
  const Image widest = Image::Create(ImageType::Mono8, {99999, 1});
  EXPECT_TRUE(widest.IsValid());
  Image::Destroy(widest, true);
}

// Without outside data the own flag makes no difference: the library allocates the buffer, and
// Destroy must free it for both values.
TEST(Image, LibraryAllocatesAndOwnsWhenNoDataGiven) {
  for (const bool own : {true, false}) {
    const auto before = MemoryGetStatistics();
    const Image image = Image::Create(ImageType::RGB8, {640, 480}, nullptr, own);
    ASSERT_TRUE(image.IsValid());
    // 640 * 480 pixels * 3 bytes = 921600, so the buffer has no row padding or extra header.
    EXPECT_EQ(MemoryGetStatistics().bytes_malloced - before.bytes_malloced, 921600u);
    EXPECT_EQ(image.GetSize().width, 640);
    EXPECT_EQ(image.GetSize().height, 480);
    EXPECT_EQ(image.GetType(), ImageType::RGB8);
    EXPECT_NE(image.GetDataPtr(), nullptr);
    Image::Destroy(image, true);
    EXPECT_EQ(Freed() - before.count_freed, 1u) << own;
  }
}

TEST(Image, OutsideDataIsReferencedOrCopied) {
  std::vector<std::uint8_t> pixels(12 * 5);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i);

  // With own false the handle points straight into the vector, which therefore has to outlive it.
  const Image shared = Image::Create(ImageType::Mono8, {12, 5}, pixels.data(), false);
  EXPECT_EQ(shared.GetDataPtr(), pixels.data());
  EXPECT_EQ(shared.GetDataConstPtr(), pixels.data());

  LogCapture log;
  const Image copy = Image::Create(ImageType::Mono8, {12, 5}, pixels.data(), true);
  EXPECT_TRUE(log.Contains("debug|Create:Copy data from external data."));
  ASSERT_NE(copy.GetDataPtr(), pixels.data());
  EXPECT_EQ(std::memcmp(copy.GetDataPtr(), pixels.data(), pixels.size()), 0);

  log.Clear();
  const auto before = MemoryGetStatistics();
  // False asks to keep the buffer for reuse, which is possible only for memory the library
  // allocated; the request is logged and the pointer is just dropped.
  Image::Destroy(shared, false);
  EXPECT_TRUE(log.Contains("debug|Destroy:External shared data could not be reused."));
  EXPECT_EQ(Freed(), before.count_freed);  // the caller's memory is never freed
  Image::Destroy(copy, true);
}

TEST(Image, KeptBufferIsTakenAgainBySameTypeAndSize) {
  const Image first = Image::Create(ImageType::BGR8, {33, 17});
  std::uint8_t* buffer = first.GetDataPtr();
  Image::Destroy(first, false);

  const auto before = MemoryGetStatistics();
  const Image again = Image::Create(ImageType::BGR8, {33, 17}, nullptr, true);
  EXPECT_EQ(again.slot, first.slot);
  // The slot is the same but the id has grown by one, which is what tells the new handle from the
  // stale copy in first.
  EXPECT_EQ(again.id, first.id + 1);
  EXPECT_EQ(again.GetDataPtr(), buffer);
  EXPECT_EQ(Malloced(), before.count_malloced);
  Image::Destroy(again, true);
}

// The third taker matches the kept buffer in type and size, yet a free is expected: with own false
// the buffer is not taken again, unlike in the test above, which passes true.
TEST(Image, KeptBufferOfReusedSlotIsFreed) {
  // A slot handed out for another size, or for outside data, must not strand its kept buffer.
  std::vector<std::uint8_t> outside(31 * 7);
  const struct {
    ImageType::Enum type;
    Size size;
    std::uint8_t* data;
    bool own;
  } takers[] = {{ImageType::BGR8, {34, 18}, nullptr, true},
                {ImageType::Mono8, {31, 7}, outside.data(), false},
                {ImageType::BGR8, {33, 18}, nullptr, false}};
  for (const auto& taker : takers) {
    const Image kept = Image::Create(ImageType::BGR8, {33, 18});
    Image::Destroy(kept, false);
    // The snapshot comes after Destroy, so the one free counted below is the work of Create.
    const auto before = MemoryGetStatistics();
    const Image other = Image::Create(taker.type, taker.size, taker.data, taker.own);
    EXPECT_EQ(other.slot, kept.slot);
    EXPECT_EQ(Freed() - before.count_freed, 1u);
    Image::Destroy(other, true);
  }
}

// The getters of a stale handle answer with zero size, type None and a null pointer instead of the
// old values.
TEST(Image, DestroyedHandleIsEmptyAndRefused) {
  const Image image = Image::Create(ImageType::Mono8, {4, 4});
  Image::Destroy(image, true);
  EXPECT_FALSE(image.IsValid());
  EXPECT_EQ(image.GetSize().width, 0);
  EXPECT_EQ(image.GetSize().height, 0);
  EXPECT_EQ(image.GetType(), ImageType::None);
  EXPECT_EQ(image.GetDataPtr(), nullptr);
  LogCapture log;
  // A second Destroy and one on a default handle both end in a warning and change nothing else
  // that is checked here.
  Image::Destroy(image, true);
  Image::Destroy(Image(), false);
  EXPECT_EQ(log.Records(), std::vector<std::string>(2, "warning|Destroy:Destroying an invalid image!"));
}

TEST(Image, FailedAllocationReleasesTheSlot) {
  MemorySetAllocator([](std::size_t) -> void* { return nullptr; }, nullptr, nullptr);
  LogCapture log;
  const Image failed = Image::Create(ImageType::Mono8, {8, 8});
  // The allocator is shared by the whole process, so malloc is put back before anything else needs
  // image memory.
  MemorySetAllocator(&std::malloc, nullptr, nullptr);
  EXPECT_EQ(failed.slot, 0u);
  EXPECT_TRUE(log.Contains("error|Create:Can not allocat image memory! Memory is used up ?!"));
  const Image next = Image::Create(ImageType::Mono8, {8, 8});
  EXPECT_TRUE(next.IsValid());
  EXPECT_GE(next.id, 1);
  Image::Destroy(next, true);
}

// Exactly 256 images can exist at once. An image left alive by an earlier test in the same process
// would make the loop fail before its last round.
TEST(Image, FullSystemRefusesTheNextCreation) {
  std::vector<Image> images;
  for (int i = 0; i < 256; ++i) {
    images.push_back(Image::Create(ImageType::Mono8, {2, 2}));
    ASSERT_TRUE(images.back().IsValid()) << i;
  }
  LogCapture log;
  const Image none = Image::Create(ImageType::Mono8, {2, 2});
  EXPECT_FALSE(none.IsValid());
  EXPECT_EQ(log.Records(),
            (std::vector<std::string>{"warning|Allocate:The system is used up!",
                                      "error|Create:Can not create since no valid handle is allocated!"}));
  // Give all slots back, or later tests in this process could not create an image.
  for (const Image& image : images) Image::Destroy(image, true);
}

TEST(Memory, FreeOfNullCountsNothing) {
  const auto before = MemoryGetStatistics();
  MemoryFree(nullptr);
  EXPECT_EQ(Freed(), before.count_freed);
}

}  // namespace
}  // namespace Zelk
