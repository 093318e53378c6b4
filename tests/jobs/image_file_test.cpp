#include "jobs/image_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>

#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

TEST(BlockCount, RoundsUpToWholeBlocksOfTheUnsignedLength) {
  const struct {
    std::int32_t length;
    std::uint32_t blocks;
  } cases[] = {{0, 0}, {1, 1}, {255, 1}, {256, 1}, {257, 2}, {512, 2}, {513, 3}, {-1, 0x1000000}};
  for (const auto& c : cases) EXPECT_EQ(BlockCount(c.length), c.blocks) << c.length;
}

TEST(ImageFile, OpensOnlyARealPathAndMeasuresWithoutMoving) {
  testing::TempFolder folder;
  EXPECT_FALSE(OpenImageFile(ImageKind::Application, ""));
  EXPECT_FALSE(OpenImageFile(ImageKind::Application, folder.File("missing")));
  EXPECT_FALSE(OpenImageFile(ImageKind::Application, folder.Path()));  // a folder has no blocks
  EXPECT_FALSE(OpenImageFile(ImageKind::Application, "/dev/null"));
  const std::string huge = folder.WriteFile("huge", {});
  ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(kMaxImageLength) + 1), 0);  // sparse
  EXPECT_FALSE(OpenImageFile(ImageKind::Application, huge));
  ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(kMaxImageLength)), 0);
  EXPECT_TRUE(OpenImageFile(ImageKind::Application, huge));
  EXPECT_EQ(BlockCount(ImageLength(ImageSlotOf(ImageKind::Application).file)) << 8, kMaxImageLength);
  CloseImageFile(ImageKind::Application);
  EXPECT_EQ(ImageSlotOf(ImageKind::Application).file, nullptr);

  const auto bytes = testing::PatternBytes(300);
  ASSERT_TRUE(OpenImageFile(ImageKind::BootLoader, folder.WriteFile("image", bytes)));
  ImageSlot& image = ImageSlotOf(ImageKind::BootLoader);
  MeasureImage(image);
  EXPECT_EQ(image.length, 300);
  EXPECT_EQ(image.blockCount, 2u);
  std::array<std::uint8_t, kBlockSize> block{};
  ASSERT_TRUE(ReadNextBlock(image, block));
  EXPECT_EQ(ImageLength(image.file), 300);
  block.fill(0xEE);
  ASSERT_TRUE(ReadNextBlock(image, block));  // the length did not move the read position
  EXPECT_EQ(block[0], bytes[256]);
  EXPECT_EQ(block[43], bytes[299]);
  EXPECT_EQ(block[44], 0xEE);  // past the end: untouched
  EXPECT_FALSE(ReadNextBlock(image, block)) << "no block past the announced length";
  CloseImageFile(ImageKind::BootLoader);
  CloseImageFile(ImageKind::BootLoader);
  EXPECT_EQ(ImageSlotOf(ImageKind::BootLoader).file, nullptr);
}

}  // namespace
}  // namespace corvane
