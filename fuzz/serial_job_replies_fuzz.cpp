// Fuzz target: the serial jobs against a device that sends anything at all.
// Input: byte 0 the job (bit 0 boot loader, bits 1-3 the rate text, bit 4 the
// port does not open), byte 1 the image, then the device's script (see
// DeviceScript). Sleeps take no time; the link's waits run on the script's
// clock. Every broken promise aborts.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/scripted_serial_port.h"
#include "jobs/image_file.h"
#include "jobs/log_text.h"
#include "jobs/serial_job.h"
#include "serial/block_crc.h"
#include "serial/serial_link.h"
#include "tests/support/recording_host.h"

namespace {

using namespace corvane;
using std::chrono::milliseconds;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kBootLoaderBit = 0x01;
constexpr int kRateShift = 1;
constexpr std::uint8_t kRateMask = 0x07;
constexpr std::uint8_t kPortFailsBit = 0x10;
const char* const kRateTexts[] = {"9600", "19200", "38400", "57600", "115200", "4800", "", " 57600x"};
static_assert(std::size(kRateTexts) == kRateMask + 1);
// Empty, a byte, a byte short of a block, a block, a byte past it, three blocks
// with a short last one.
constexpr std::size_t kImageSizes[] = {0, 1, 255, 256, 257, 700};
constexpr std::size_t kHeaderSize = 2;

void Require(bool kept, const char* promise) {
  if (kept) return;
  std::fprintf(stderr, "broken: %s\n", promise);
  std::abort();
}

// Bytes that differ in every block, so that two different blocks never look
// like a frame sent again.
Bytes ImageBytes(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8) * 101);
  return bytes;
}

// The image files, written once into a folder of their own and removed at exit.
class ImageFiles {
 public:
  ImageFiles() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-fuzz-XXXXXX").string();
    folder_ = mkdtemp(pattern.data()) ? pattern : "";
    Require(!folder_.empty(), "a temporary folder for the images");
    for (std::size_t size : kImageSizes) {
      const Bytes bytes = ImageBytes(size);
      paths_.push_back(folder_ + "/" + std::to_string(size) + ".bin");
      std::ofstream(paths_.back(), std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(size));
    }
  }
  ~ImageFiles() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  const std::string& Path(std::size_t index) const { return paths_[index]; }

 private:
  std::string folder_;
  std::vector<std::string> paths_;
};

// The longest the job may wait on the device: each reply read and the version
// read to its limit, and for each block every send's read plus the check for a
// second answer after a 'G' that followed another answer. The job's own pauses come on top.
milliseconds WaitBound(std::uint32_t blocks) {
  constexpr int kReplyReads = 3;  // '1', the echo, the size word
  return TransferTimeout(kReceiveBufferSize) + kReplyReads * TransferTimeout(1) +
         blocks * (kMaxFrameSends + 1) * TransferTimeout(1);
}

bool IsFinalMessage(const std::string& line) {
  for (const char* final : {log_text::kCantOpenBootLoaderFile, log_text::kCantOpenApplicationFile,
                            log_text::kCantOpenPort, log_text::kUpdatingAbort, log_text::kUpdateSuccess})
    if (line == final) return true;
  return false;
}

bool HoldsAck(Bytes::const_iterator begin, Bytes::const_iterator end) {
  return std::find(begin, end, kFrameAck) != end;
}

// A 'G' that answers a block's first send with a refusal (any other byte)
// right behind it was line noise in front of the refusal.
bool RefusalBehindFirstG(const Bytes& answer) {
  return !answer.empty() && answer.front() == kFrameAck &&
         std::any_of(answer.begin() + 1, answer.end(), [](std::uint8_t byte) { return byte != kFrameAck; });
}

// On success: the size word announced the image, and the frames went out
// block by block, in order, with the file's bytes and the right CRC. A block's
// answers are the bytes that its sends released, in order. Each block went out
// until a 'G' had come in its answers; not again once a 'G' was waiting when
// the host read its answer, unless a refusal came right behind the 'G' that
// answered its first send (and then it did go again); and when anything came
// before that 'G', nothing came after it (a 'G' after another answer may be an
// earlier send's, and a second answer then says the device holds the block
// twice).
void CheckSuccessfulExchange(const fuzzing::DeviceScript& script, const Bytes& image) {
  const std::uint32_t blocks = BlockCount(static_cast<std::int32_t>(image.size()));
  const std::uint32_t sizeWord = blocks << 8;
  const Bytes expectedSizeWord = {static_cast<std::uint8_t>(sizeWord), static_cast<std::uint8_t>(sizeWord >> 8),
                                  static_cast<std::uint8_t>(sizeWord >> 16), static_cast<std::uint8_t>(sizeWord >> 24)};
  bool sizeWordSeen = false;
  std::uint32_t block = 0;
  int sendsOfBlock = 0;
  Bytes answers;  // of the current block
  bool ackWasWaiting = false;
  const Bytes* previousFrame = nullptr;
  const auto checkBlockAnswers = [&answers, &sendsOfBlock] {
    Require(sendsOfBlock > 1 || !RefusalBehindFirstG(answers), "a refusal right behind a 'G' acknowledges nothing");
    const auto ack = std::find(answers.begin(), answers.end(), kFrameAck);
    Require(ack != answers.end(), "a block is acknowledged only by a 'G' in its answers");
    Require(ack == answers.begin() || ack + 1 == answers.end(),
            "a 'G' after another answer acknowledges only when no answer follows it");
  };
  for (const auto& sent : script.sent) {
    if (sent.bytes.size() == 4) {
      Require(!sizeWordSeen && block == 0, "one size word, before the frames");
      Require(sent.bytes == expectedSizeWord, "the size word is block count x 256");
      sizeWordSeen = true;
      continue;
    }
    if (sent.bytes.size() != kFrameSize) continue;
    Require(sizeWordSeen, "frames only after the size word");
    const bool resend = previousFrame && *previousFrame == sent.bytes;
    if (!resend) {
      if (block > 0) checkBlockAnswers();
      ++block;
      sendsOfBlock = 0;
      answers.clear();
      Require(block <= blocks, "no more blocks than the image has");
      const std::size_t offset = (block - 1) * kFrameDataSize;
      const std::size_t fileBytes = std::min(kFrameDataSize, image.size() - offset);
      Require(std::equal(image.begin() + static_cast<std::ptrdiff_t>(offset),
                         image.begin() + static_cast<std::ptrdiff_t>(offset + fileBytes), sent.bytes.begin()),
              "each frame carries its block of the file");
      const std::uint16_t crc = BlockCrc(std::span(sent.bytes.data(), kFrameDataSize));
      Require(sent.bytes[256] == (crc & 0xFF) && sent.bytes[257] == (crc >> 8), "each frame's CRC is right");
    }
    Require(!resend || !ackWasWaiting, "a frame is not sent again once a 'G' was waiting for the host");
    Require(++sendsOfBlock <= kMaxFrameSends, "at most kMaxFrameSends sends of a frame");
    ackWasWaiting = HoldsAck(sent.answer.begin(), sent.answer.begin() + static_cast<std::ptrdiff_t>(sent.answerAtOnce)) &&
                    !(sendsOfBlock == 1 && RefusalBehindFirstG(sent.answer));
    answers.insert(answers.end(), sent.answer.begin(), sent.answer.end());
    previousFrame = &sent.bytes;
  }
  Require(sizeWordSeen, "success only after the size word");
  Require(block == blocks, "success only when every block went out");
  if (block > 0) checkBlockAnswers();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ImageFiles images;
  if (size < kHeaderSize) return 0;
  const bool bootLoader = data[0] & kBootLoaderBit;
  const JobKind kind = bootLoader ? JobKind::BootLoader : JobKind::Application;
  const std::string rateText = kRateTexts[(data[0] >> kRateShift) & kRateMask];
  const std::size_t imageIndex = data[1] % std::size(kImageSizes);
  const Bytes image = ImageBytes(kImageSizes[imageIndex]);

  fuzzing::DeviceScript script(data + kHeaderSize, size - kHeaderSize);
  script.openFails = data[0] & kPortFailsBit;
  SerialLink link([&script] { return script.MakePort(); });
  testing::RecordingHost host(images.Path(imageIndex), "/dev/corvane-fuzz", rateText);
  const SleepFunction sleep = [](milliseconds) {};
  const bool succeeded = SerialJob(host.Request(kind), link, host.Events(), sleep).Run();

  Require(!link.IsOpen() && script.portClosed, "the port closed");
  const std::uint32_t blocks = BlockCount(static_cast<std::int32_t>(image.size()));
  Require(script.elapsed <= WaitBound(blocks), "the job ends within its bound");

  const std::vector<std::string> lines = host.Lines();
  Require(!lines.empty() && IsFinalMessage(lines.back()), "the log ends with a final message");
  for (std::size_t i = 0; i + 1 < lines.size(); ++i)
    Require(!IsFinalMessage(lines[i]), "one final message, at the end");
  Require(succeeded == (lines.back() == log_text::kUpdateSuccess), "the job's result is its last line's");
  if (succeeded) CheckSuccessfulExchange(script, image);
  return 0;
}
