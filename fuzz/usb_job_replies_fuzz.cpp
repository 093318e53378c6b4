// Fuzz target: the USB jobs against a device whose replies come from the
// input. The device answers inside each write, on the job's thread, by handing
// its replies to the job as the listener would, so every run is deterministic.
// Input: byte 0 the job (bit 0 boot loader, bit 1 a wait limit of 2 ms instead
// of 1, bit 2 no image file), bytes 1-2 the image size (little-endian, modulo
// kMaxImageSize + 1), then the device's script: for each report the job
// sends, a byte whose low two bits count its replies, then a byte for each
// reply (see ScriptedDevice::MakeReply). A reply may be held back and sent in
// front of the next report's own replies. Once the script has run out the
// device is silent. Every broken promise aborts.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "hid/hid_link.h"
#include "jobs/image_file.h"
#include "jobs/log_text.h"
#include "jobs/usb_job.h"
#include "jobs/usb_protocol.h"
#include "tests/hid/hid_test_support.h"
#include "tests/support/recording_host.h"
#include "tests/support/usb_fake_bus.h"

namespace {

using namespace corvane;
using std::chrono::milliseconds;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kBootLoaderBit = 0x01;
constexpr std::uint8_t kLongWaitBit = 0x02;
constexpr std::uint8_t kNoImageBit = 0x04;
constexpr std::size_t kHeaderSize = 3;
// Up to four blocks and a byte: a short last block and every chunk of a block
// are within reach of a short script.
constexpr std::size_t kMaxImageSize = 4 * kBlockSize + 1;
constexpr std::size_t kChunksPerBlock = kBlockSize / kHidChunkSize;
const std::string kDevicePath = "/dev/hidraw-fuzz";

void Require(bool kept, const char* promise) {
  if (kept) return;
  std::fprintf(stderr, "broken: %s\n", promise);
  std::abort();
}

// Bytes that differ from chunk to chunk, so that a chunk sent twice or out of
// order never looks like the right one.
Bytes ImageBytes(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 5) * 13 + 1);
  return bytes;
}

class ImageFolder {
 public:
  ImageFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-fuzz-XXXXXX").string();
    folder_ = mkdtemp(pattern.data()) ? pattern : "";
    Require(!folder_.empty(), "a temporary folder for the images");
  }
  ~ImageFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::string Write(const Bytes& bytes) const {
    const std::string path = folder_ + "/image.bin";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::string Missing() const { return folder_ + "/missing.bin"; }

 private:
  std::string folder_;
};

bool IsValidReply(const Bytes& reply, std::uint8_t code) {
  return reply.size() == kHidInputReportSize && reply[0] == 0 && reply[1] == code;
}

// Plays the device from the script: called inside each write of the job.
class ScriptedDevice {
 public:
  ScriptedDevice(const std::uint8_t* script, std::size_t size) : at_(script), end_(script + size) {}

  void OnReport(const Bytes& report) {
    sent.push_back(report);
    std::vector<Bytes> batch = std::move(held_);
    held_.clear();
    const int count = at_ < end_ ? *at_++ & 0x03 : 0;
    for (int i = 0; i < count && at_ < end_; ++i) {
      const std::uint8_t spec = *at_++;
      (spec & kHoldBit ? held_ : batch).push_back(MakeReply(spec));
    }
    for (const Bytes& reply : batch) job->OnReport(reply);
    batches.push_back(std::move(batch));
  }

  // The job the replies go to.
  UsbJob* job = nullptr;
  // The reports the job wrote, and the replies delivered while each was sent.
  std::vector<Bytes> sent;
  std::vector<std::vector<Bytes>> batches;

 private:
  static constexpr std::uint8_t kHoldBit = 0x08;

  // Bits 0-2 the kind, bit 3 hold, bits 4-7 its parameter: '5' (twice as
  // likely), '0' with the count 3 x parameter (past the 30 bytes the report
  // holds too), '2', '6', '8', a code the device never sends, or a '5' of the
  // wrong length (parameter 15: the right length, a report id other than 0).
  static Bytes MakeReply(std::uint8_t spec) {
    static constexpr std::uint8_t kCodes[] = {'5', '5', '0', '2', '6', '8'};
    static constexpr std::uint8_t kGarbage[] = {'1', '3', '4', '7', '9', 'A', 'B', 'G',
                                                0x00, 0xFF, 'a', ' ', '\r', '5' | 0x80, '?', 'Z'};
    static constexpr std::size_t kOddLengths[] = {0, 1, 2, 3, 16, 31, 32, 34, 35, 40, 64, 65, 100, 128, 255};
    const int kind = spec & 0x07;
    const int parameter = spec >> 4;
    Bytes reply(kHidInputReportSize, 0);
    if (kind < 6) {
      reply[1] = kCodes[kind];
      if (reply[1] == '0') {
        reply[2] = static_cast<std::uint8_t>(3 * parameter);
        // Any byte at all, a zero and a line end among them.
        for (std::size_t i = 3; i < reply.size(); ++i) reply[i] = static_cast<std::uint8_t>(i * 37 + parameter);
      }
    } else if (kind == 6) {
      reply[1] = kGarbage[parameter];
    } else if (parameter == 15) {
      reply[0] = 1;
      reply[1] = '5';
    } else {
      reply.assign(kOddLengths[parameter], 0);
      if (reply.size() > 1) reply[1] = '5';
    }
    return reply;
  }

  const std::uint8_t* at_;
  const std::uint8_t* const end_;
  std::vector<Bytes> held_;
};

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Every line is one the job or the listener writes for this kind of job; a
// version line carries the text of a '0' the device sent, cut at 30 bytes.
void CheckLines(const std::vector<std::string>& lines, bool bootLoader, const std::set<std::string>& versionLines) {
  namespace lt = log_text;
  std::set<std::string> allowed = {lt::kUpdating, lt::kUpdatingAbort, lt::kDeviceDoesNotAnswer, lt::kUpdateSuccess};
  if (bootLoader) {
    allowed.insert({lt::kCantOpenBootLoaderFile, lt::kWrongBootLoaderFile, lt::kLineEnd});
  } else {
    allowed.insert({lt::kCantOpenApplicationFile, lt::kWrongApplicationFile});
  }
  for (const std::string& line : lines) {
    if (StartsWith(line, lt::kVersionPrefix)) {
      Require(versionLines.count(line) == 1, "a version line shows the text of a '0' reply the device sent");
    } else {
      Require(allowed.count(line) == 1, "only lines the job and the listener write for this kind of job");
    }
  }
}

// On success: the size went out before the data and announced the image,
// the chunks went out once each, in order, exactly the image's blocks, and
// each chunk's send was answered by a '5' and by no refusal.
void CheckSuccessfulExchange(const ScriptedDevice& device, const Bytes& image) {
  const std::uint32_t blocks = static_cast<std::uint32_t>((image.size() + kBlockSize - 1) / kBlockSize);
  const std::uint32_t sizeWord = blocks << 8;
  const Bytes expectedData = testing::SentBlocks(image);
  Require(expectedData.size() == blocks * kBlockSize, "the image's blocks, padded");
  bool sizeSent = false;
  std::size_t chunks = 0;
  for (std::size_t i = 0; i < device.sent.size(); ++i) {
    const Bytes& report = device.sent[i];
    Require(report.size() == kHidOutputReportSize && report[0] == 0, "every report is 34 bytes with id 0");
    if (report[1] == '6') {
      const std::uint32_t value = report[2] | report[3] << 8 | report[4] << 16 | std::uint32_t{report[5]} << 24;
      Require(value == sizeWord, "the size report announces the block count x 256");
      sizeSent = true;
    } else if (report[1] == '5') {
      Require(sizeSent, "chunks only after the size report");
      Require(chunks < blocks * kChunksPerBlock, "no more chunks than the image has");
      Require(std::equal(report.begin() + 2, report.end(),
                         expectedData.begin() + static_cast<std::ptrdiff_t>(chunks * kHidChunkSize)),
              "the chunks carry the image's blocks, in order, each once");
      // A '6' there has taken the chunk too, and asks for the size again.
      const auto& batch = device.batches[i];
      Require(std::any_of(batch.begin(), batch.end(),
                          [](const Bytes& r) { return IsValidReply(r, '5') || IsValidReply(r, '6'); }),
              "each chunk's send was answered by a '5' or a '6'");
      ++chunks;
    }
  }
  Require(sizeSent, "success only after the size report");
  Require(chunks == blocks * kChunksPerBlock, "success only after every chunk of the image");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ImageFolder images;
  if (size < kHeaderSize) return 0;
  const bool bootLoader = data[0] & kBootLoaderBit;
  const milliseconds waitLimit{data[0] & kLongWaitBit ? 2 : 1};
  const Bytes image = ImageBytes((data[1] | data[2] << 8) % (kMaxImageSize + 1));
  const std::string imagePath = data[0] & kNoImageBit ? images.Missing() : images.Write(image);

  auto bus = std::make_shared<testing::FakeHidBus>();
  bus->AddInterface({kDevicePath, testing::kTarget, {}});
  HidLink link(bus, kTargetDevice);
  Require(link.Open().ok(), "the fake device opens");
  UsbSender sender(link);
  testing::RecordingHost window(imagePath, "", "");
  const JobKind kind = bootLoader ? JobKind::BootLoader : JobKind::Application;
  UsbJob job(window.Request(kind, LinkKind::Usb), sender, window.Events(), waitLimit);
  ScriptedDevice device(data + kHeaderSize, size - kHeaderSize);
  device.job = &job;
  bus->SetOutputHandler([&device](const std::string&, const Bytes& report) { device.OnReport(report); });

  const auto start = std::chrono::steady_clock::now();
  const bool succeeded = job.Run();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  bus->SetOutputHandler({});

  // Each report is waited on for at most the limit, and so is the quiet
  // after the last one; twice that, and a second for a busy machine.
  Require(elapsed <= 2 * waitLimit * static_cast<int>(device.sent.size() + 2) + std::chrono::seconds(1),
          "the job ends within a bound of its wait limit per report");

  // Every report after the first is sent on a reply; only a '5' resets the
  // count of those that sent the job back.
  int withoutData = 0;
  for (std::size_t i = 1; i < device.sent.size(); ++i) {
    withoutData = device.sent[i][1] == '5' ? 0 : withoutData + 1;
    Require(withoutData <= kMaxRepliesWithoutData, "the device sends the job back a bounded number of times in a row");
  }

  std::set<std::string> versionLines;
  bool refusalDelivered = false;
  for (const auto& batch : device.batches) {
    for (const Bytes& reply : batch) {
      if (IsValidReply(reply, '0')) {
        const std::size_t length = std::min<std::size_t>(reply[2], kHidInputReportSize - 3);
        versionLines.insert(log_text::kVersionPrefix + std::string(reply.begin() + 3, reply.begin() + 3 + length) +
                            log_text::kLineEnd);
      }
      refusalDelivered |= IsValidReply(reply, '8');
    }
  }
  const std::vector<std::string> lines = window.Lines();
  CheckLines(lines, bootLoader, versionLines);
  Require(!lines.empty() && (lines.back() == log_text::kUpdateSuccess || lines.back() == log_text::kUpdatingAbort),
          "the log ends with a final message");
  const bool success = lines.back() == log_text::kUpdateSuccess;
  Require(success == succeeded, "the job's result is its last line's");
  for (std::size_t i = 0; i + 1 < lines.size(); ++i)
    Require(lines[i] != log_text::kUpdateSuccess && lines[i] != log_text::kUpdatingAbort, "one final message");
  if (success) {
    for (const std::string& line : lines) Require(!StartsWith(line, "Error:"), "no error line with a success");
    // A refusal ends the job, even when a later reply has come on top of it.
    Require(!refusalDelivered, "no success after the device refused");
    Require(!(data[0] & kNoImageBit), "no success without an image file");
    CheckSuccessfulExchange(device, image);
  }
  return 0;
}
