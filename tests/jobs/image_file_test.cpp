#include "jobs/image_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCryptographicHash>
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
  ImageFile refused;
  EXPECT_FALSE(refused.Open(""));
  EXPECT_FALSE(refused.Open(folder.File("missing")));
  EXPECT_FALSE(refused.Open(folder.Path()));  // a folder has no blocks
  EXPECT_FALSE(refused.Open("/dev/null"));
  const std::string huge = folder.WriteFile("huge", {});
  ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(kMaxImageLength) + 1), 0);  // sparse
  EXPECT_FALSE(refused.Open(huge));
  EXPECT_FALSE(refused.IsOpen());
  ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(kMaxImageLength)), 0);
  ImageFile largest;
  ASSERT_TRUE(largest.Open(huge));
  largest.Measure();
  EXPECT_EQ(largest.Blocks() << 8, kMaxImageLength);
  largest.Close();
  EXPECT_FALSE(largest.IsOpen());

  const auto bytes = testing::PatternBytes(300);
  ImageFile image;
  ASSERT_TRUE(image.Open(folder.WriteFile("image", bytes)));
  std::array<std::uint8_t, kBlockSize> block{};
  image.Measure();
  EXPECT_EQ(image.Length(), 300);
  EXPECT_EQ(image.Blocks(), 2u);
  ASSERT_TRUE(image.ReadNextBlock(block));
  block.fill(0xEE);
  ASSERT_TRUE(image.ReadNextBlock(block));
  EXPECT_EQ(block[0], bytes[256]);
  EXPECT_EQ(block[43], bytes[299]);
  EXPECT_EQ(block[44], 0xEE);  // past the end: untouched
  EXPECT_FALSE(image.ReadNextBlock(block)) << "no block past the announced length";
  image.Close();
  image.Close();
  EXPECT_FALSE(image.IsOpen());
}

std::string Sha256(const std::vector<std::uint8_t>& bytes) {
  return QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                  QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

// The figures a record gives of the image are of the bytes read for sending,
// and only once they are all of them.
TEST(ImageFile, TheSha256IsOfTheBytesReadOnceTheWholeImageIsRead) {
  testing::TempFolder folder;
  for (const std::size_t size : {std::size_t{0}, std::size_t{256}, std::size_t{700}}) {
    SCOPED_TRACE(size);
    const auto bytes = testing::PatternBytes(size, 9);
    ImageFile image;
    ASSERT_TRUE(image.Open(folder.WriteFile("image", bytes)));
    EXPECT_FALSE(image.WholeRead()) << "nothing measured yet";
    image.Measure();
    std::array<std::uint8_t, kBlockSize> block{};
    for (std::uint32_t number = 1; number <= image.Blocks(); ++number) {
      EXPECT_FALSE(image.WholeRead()) << number;
      ASSERT_TRUE(image.ReadNextBlock(block));
    }
    EXPECT_TRUE(image.WholeRead());
    EXPECT_EQ(image.BytesRead(), size);
    EXPECT_EQ(image.Sha256(), Sha256(bytes));
  }
}

TEST(ImageFile, TheLengthIsTakenWithoutMovingTheReadPosition) {
  testing::TempFolder folder;
  const auto bytes = testing::PatternBytes(300);
  std::FILE* file = std::fopen(folder.WriteFile("image", bytes).c_str(), "rb");
  ASSERT_NE(file, nullptr);
  std::uint8_t first[10];
  ASSERT_EQ(std::fread(first, 1, sizeof first, file), sizeof first);
  EXPECT_EQ(ImageLength(file), 300);
  EXPECT_EQ(std::ftell(file), 10);
  std::fclose(file);
}

}  // namespace
}  // namespace corvane
