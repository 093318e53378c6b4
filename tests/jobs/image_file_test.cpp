/*
 * Checks how an image is counted in 256-byte blocks, opened, measured, read and hashed, using real
 * files in temporary folders. An image goes through Open, then Measure, which fixes the length and
 * block count, then one ReadNextBlock per block until WholeRead holds. Refused paths are matched
 * on their full message, so rewording a reason breaks the table here.
 */
#include "jobs/image_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <array>

#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

// The length is taken as unsigned: -1 counts as 0xFFFFFFFF bytes, which rounds up to 0x1000000
// blocks. Adding 255 in 32 bits before dividing would wrap to 0xFE and give 0.
TEST(BlockCount, RoundsUpToWholeBlocksOfTheUnsignedLength) {
  const struct {
    std::int32_t length;
    std::uint32_t blocks;
  } cases[] = {{0, 0}, {1, 1}, {255, 1}, {256, 1}, {257, 2}, {512, 2}, {513, 3}, {-1, 0x1000000}};
  for (const auto& c : cases) EXPECT_EQ(BlockCount(c.length), c.blocks) << c.length;
}

TEST(ImageFile, OpensOnlyARealPathAndMeasuresWithoutMoving) {
  testing::TempFolder folder;
  const std::string huge = folder.WriteFile("huge", {});
  // One byte over the limit must be refused; the same file is later cut to exactly the limit and
  // must open.
  ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(kMaxImageLength) + 1), 0);  // sparse
  const std::string unreadable = folder.WriteFile("unreadable", {1, 2, 3});
  ASSERT_EQ(chmod(unreadable.c_str(), 0), 0);
  const std::string missing = folder.File("missing");
  // A regular file used as a folder fails with "Not a directory", which must not be reported as a
  // missing file.
  const std::string throughAFile = unreadable + "/image";
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {"", "no image file chosen: choose the image to flash"},
      {missing, "the image file \"" + missing + "\" does not exist: check its path"},
      {throughAFile, "cannot open the image file \"" + throughAFile +
                         "\" (Not a directory): check its path and your access to it"},
      {folder.Path(), "\"" + folder.Path() + "\" is not a regular file: choose the image file itself"},
      {"/dev/null", "\"/dev/null\" is not a regular file: choose the image file itself"},
      {huge, "\"" + huge + "\" is larger than the size word can announce: check that it is the image"},
      // Root reads it all the same.
      {unreadable, geteuid() == 0 ? "" : "cannot open the image file \"" + unreadable +
                                             "\" (Permission denied): check your access to it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ImageFile refused;
    const Outcome<> opened = refused.Open(c.path);
    EXPECT_EQ(opened ? std::string() : opened.failure(), c.reason);
    EXPECT_EQ(refused.IsOpen(), c.reason.empty());
  }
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
  const Result<std::size_t> first = image.ReadNextBlock(block);
  ASSERT_TRUE(first);
  EXPECT_EQ(first.value(), kBlockSize);
  // Replaces the first block's bytes so that the check past the end can tell an untouched byte
  // from a written one. Of 300 bytes 256 are already read, so the second read returns 44 and fills
  // indexes 0 to 43.
  block.fill(0xEE);
  const Result<std::size_t> last = image.ReadNextBlock(block);
  ASSERT_TRUE(last);
  EXPECT_EQ(last.value(), 44u);
  EXPECT_EQ(block[0], bytes[256]);
  EXPECT_EQ(block[43], bytes[299]);
  EXPECT_EQ(block[44], 0xEE);  // past the end: untouched
  EXPECT_FALSE(image.ReadNextBlock(block)) << "no block past the announced length";
  image.Close();
  // Closing an image that is already closed must do no harm.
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
  // These sizes make 0, 1 and 3 blocks. The last block of 700 bytes holds 188, so BytesRead must
  // reach 256 + 256 + 188, not 768. With size 0 the loop is skipped and the image counts as whole
  // once measured.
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
  // Moves the position off the start, so a length that is counted from the current position, or
  // that leaves the file rewound or at its end, fails the checks.
  ASSERT_EQ(std::fread(first, 1, sizeof first, file), sizeof first);
  EXPECT_EQ(ImageLength(file), 300);
  EXPECT_EQ(std::ftell(file), 10);
  std::fclose(file);
}

}  // namespace
}  // namespace corvane
