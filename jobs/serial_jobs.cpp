#include "jobs/serial_jobs.h"

#include <QThread>
#include <cstdio>
#include <string>

#include "jobs/log_text.h"
#include "jobs/upgrade_host.h"
#include "jobs/upgrade_mode.h"
#include "serial/serial_link.h"

namespace corvane {

namespace {

using namespace std::chrono_literals;

// Everything in which the two serial jobs differ.
struct SerialJobProfile {
  ImageKind kind;
  int mode;
  const char* cantOpenImage;
  const char* wrongImage;
  std::uint8_t rateCheckByte;  // sent after the rate switch and echoed by the device
  bool versionFirst;           // asked for by '0' at 9600 before '1'; else read after the echo
  std::size_t versionReadSize;
};

// The device's version texts are at most this long: its boot loader's 30
// bytes, its application's 60.
constexpr std::size_t kBootLoaderVersionReadSize = 30;
constexpr std::size_t kApplicationVersionReadSize = 60;
static_assert(kBootLoaderVersionReadSize <= kReceiveBufferSize &&
              kApplicationVersionReadSize <= kReceiveBufferSize);

constexpr SerialJobProfile kBootLoaderProfile{
    ImageKind::BootLoader, kBootLoaderJob, log_text::kCantOpenBootLoaderFile,
    log_text::kWrongBootLoaderFile, '9', true, kBootLoaderVersionReadSize};
constexpr SerialJobProfile kApplicationProfile{
    ImageKind::Application, kApplicationJob, log_text::kCantOpenApplicationFile,
    log_text::kWrongApplicationFile, '8', false, kApplicationVersionReadSize};

constexpr std::uint8_t kRequestVersion = '0';
constexpr std::uint8_t kHello = '1';
constexpr std::uint8_t kHelloReply = '2';
constexpr std::uint8_t kSizeAccepted = '7';
// The device sends its boot loader version text within 200 ms of '0': the
// read after this wait takes the whole text at once.
constexpr auto kVersionWait = 200ms;
// The device listens at the new rate by the time the next command comes, if
// it gets a second after its baud code, which must leave at the old rate before
// the port switches, and a second after the switch.
constexpr auto kRateSwitchWait = 1000ms;
// The device sends its application version text within 1000 ms of the echo
// of '8'.
constexpr auto kApplicationVersionWait = 1000ms;

std::string ByteText(std::uint8_t byte) {
  char text[16];
  if (byte >= 0x20 && byte < 0x7F)
    std::snprintf(text, sizeof text, "'%c' (0x%02X)", byte, byte);
  else
    std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

// One reply byte; a read that brings nothing is no reply. A wrong or missing
// reply is told to the host's diagnostics.
bool ReadReply(UpgradeHost& host, SerialLink& link, std::uint8_t expected, const char* after) {
  if (link.Read(link.rxBuffer.data(), 1) != 1) {
    host.Diagnose(std::string("no answer to ") + after + " (expected " + ByteText(expected) + ")");
    return false;
  }
  if (link.rxBuffer[0] != expected) {
    host.Diagnose("answer " + ByteText(link.rxBuffer[0]) + " to " + after + ", expected " + ByteText(expected));
    return false;
  }
  return true;
}

void AppendVersionLine(UpgradeHost& host, SerialLink& link, std::size_t readSize) {
  const std::size_t count = link.Read(link.rxBuffer.data(), readSize);
  host.AppendLog(VersionLine(link.rxBuffer.data(), count));
}

// The job's steps up to its final message, which it returns.
const char* RunSteps(const SerialJobProfile& job, UpgradeHost& host, SerialLink& link,
                     const SleepFunction& sleep) {
  const std::string imagePath = host.GetImagePathText();
  if (!OpenImageFile(job.kind, imagePath)) {
    host.Diagnose(DescribeImageOpenFailure(imagePath));
    return job.cantOpenImage;
  }
  const std::string portName = host.GetPortName();
  const std::string rateText = host.GetBaudRate();
  if (!link.Open(portName)) {
    host.Diagnose(link.OpenFailure());
    return log_text::kCantOpenPort;
  }

  if (job.versionFirst) {
    link.SendByte(kRequestVersion);
    sleep(kVersionWait);
    AppendVersionLine(host, link, job.versionReadSize);
  }
  link.SendByte(kHello);
  if (!ReadReply(host, link, kHelloReply, "'1'")) return log_text::kUpdatingAbort;
  if (rateText.empty()) {
    host.Diagnose("no baud rate chosen");
    host.AppendLog(log_text::kWrongBaudRate);
    return log_text::kUpdatingAbort;
  }
  if (const auto code = BaudCode(ParseRateText(rateText))) link.SendByte(*code);
  sleep(kRateSwitchWait);
  link.SetBaudRate(rateText);
  sleep(kRateSwitchWait);
  link.SendByte(job.rateCheckByte);
  if (!ReadReply(host, link, job.rateCheckByte, "the rate check after the switch to the new baud rate"))
    return log_text::kUpdatingAbort;
  if (!job.versionFirst) {
    sleep(kApplicationVersionWait);
    AppendVersionLine(host, link, job.versionReadSize);
  }

  ImageSlot& image = ImageSlotOf(job.kind);
  image.length = ImageLength(image.file);
  image.blockCount = BlockCount(image.length);
  host.SetProgressRange(image.blockCount);
  host.AppendLog(log_text::kUpdating);
  link.SendWord(image.blockCount << 8);
  if (!ReadReply(host, link, kSizeAccepted, "the image size")) {
    host.AppendLog(job.wrongImage);
    return log_text::kUpdatingAbort;
  }
  for (std::uint32_t block = 1; block <= image.blockCount; ++block) {
    ReadNextBlock(image.file, link.txBuffer.data());
    host.SetProgressPos(block);
    if (!link.SendBlock(link.txBuffer.data())) {
      host.Diagnose("block " + std::to_string(block) + " of " + std::to_string(image.blockCount) +
                    " was not acknowledged after " + std::to_string(kMaxFrameSends) + " sends");
      host.AppendLog(log_text::kDeviceDoesNotAnswer);
      return log_text::kUpdatingAbort;
    }
  }
  host.SetProgressPos(0);
  return log_text::kUpdateSuccess;
}

void RunSerialJob(const SerialJobProfile& job, UpgradeHost& host, SerialLink& link,
                  const SleepFunction& sleep) {
  UpgradeMode = job.mode;
  host.AppendLog(RunSteps(job, host, link, sleep));
  CloseImageFile(job.kind);
  link.Close();
  UpgradeMode = kNoJob;
}

}  // namespace

void SerialBootLoaderJob(UpgradeHost& host, SerialLink& link, const SleepFunction& sleep) {
  RunSerialJob(kBootLoaderProfile, host, link, sleep);
}

void SerialApplicationJob(UpgradeHost& host, SerialLink& link, const SleepFunction& sleep) {
  RunSerialJob(kApplicationProfile, host, link, sleep);
}

QThread* StartSerialJob(ImageKind kind, UpgradeHost& host, std::function<void()> onFinished,
                        SleepFunction sleep) {
  const SerialJobProfile& job = kind == ImageKind::BootLoader ? kBootLoaderProfile : kApplicationProfile;
  if (!ClaimUpgradeMode(job.mode)) return nullptr;
  return StartJobThread(
      [&job, &host, sleep = std::move(sleep)] {
        RunSerialJob(job, host, ProgramSerialLink(), sleep);
      },
      std::move(onFinished));
}

}  // namespace corvane
