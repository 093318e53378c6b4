#include "jobs/serial_jobs.h"

#include <QThread>
#include <cstdio>
#include <span>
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

// One job's run: its profile, its window, the link and how it is stopped.
class SerialJob {
 public:
  SerialJob(const SerialJobProfile& job, UpgradeHost& host, SerialLink& link, const SleepFunction& sleep,
            const JobCancel* cancel)
      : job_(job), host_(host), link_(link), sleep_(sleep), cancel_(cancel) {}

  void Run() {
    UpgradeMode = job_.mode;
    host_.AppendLog(RunSteps());
    CloseImageFile(job_.kind);
    link_.Close();
    UpgradeMode = kNoJob;
  }

 private:
  // Input left from before a request never answers it: a doubled or late
  // answer to an earlier one, or the rest of a version text longer than the
  // read, would otherwise be taken for this request's answer, depending only
  // on when its bytes arrived.
  void Request(std::uint8_t command) {
    link_.DiscardInput();
    link_.SendByte(command);
  }

  bool Cancelled() const {
    if (!cancel_ || !cancel_->Cancelled()) return false;
    host_.Diagnose("stopped on request");
    return true;
  }

  // The job's steps up to its final message, which it returns.
  const char* RunSteps() {
    const std::string imagePath = host_.GetImagePathText();
    if (!OpenImageFile(job_.kind, imagePath)) {
      host_.Diagnose(DescribeImageOpenFailure(imagePath));
      return job_.cantOpenImage;
    }
    const std::string portName = host_.GetPortName();
    const std::string rateText = host_.GetBaudRate();
    if (Cancelled()) return log_text::kUpdatingAbort;
    if (!link_.Open(portName)) {
      host_.Diagnose(link_.OpenFailure());
      return log_text::kCantOpenPort;
    }

    if (job_.versionFirst) {
      Request(kRequestVersion);
      sleep_(kVersionWait);
      AppendVersionLine(host_, link_, job_.versionReadSize);
    }
    if (Cancelled()) return log_text::kUpdatingAbort;
    Request(kHello);
    if (!ReadReply(host_, link_, kHelloReply, "'1'")) return log_text::kUpdatingAbort;
    if (rateText.empty()) {
      host_.Diagnose("no baud rate chosen");
      host_.AppendLog(log_text::kWrongBaudRate);
      return log_text::kUpdatingAbort;
    }
    if (Cancelled()) return log_text::kUpdatingAbort;
    if (const auto code = BaudCode(ParseRateText(rateText))) link_.SendByte(*code);
    sleep_(kRateSwitchWait);
    link_.SetBaudRate(rateText);
    sleep_(kRateSwitchWait);
    if (Cancelled()) return log_text::kUpdatingAbort;
    Request(job_.rateCheckByte);
    if (!ReadReply(host_, link_, job_.rateCheckByte, "the rate check after the switch to the new baud rate"))
      return log_text::kUpdatingAbort;
    if (!job_.versionFirst) {
      sleep_(kApplicationVersionWait);
      AppendVersionLine(host_, link_, job_.versionReadSize);
    }
    if (Cancelled()) return log_text::kUpdatingAbort;

    ImageSlot& image = ImageSlotOf(job_.kind);
    MeasureImage(image);
    host_.SetProgressRange(image.blockCount);
    host_.AppendLog(log_text::kUpdating);
    link_.DiscardInput();
    link_.SendWord(image.blockCount << 8);
    if (!ReadReply(host_, link_, kSizeAccepted, "the image size")) {
      host_.AppendLog(job_.wrongImage);
      return log_text::kUpdatingAbort;
    }
    std::span<std::uint8_t, kBlockSize> block(link_.txBuffer.data(), kBlockSize);
    for (std::uint32_t number = 1; number <= image.blockCount; ++number) {
      if (Cancelled()) return log_text::kUpdatingAbort;
      if (!ReadNextBlock(image, block)) {
        host_.Diagnose("block " + std::to_string(number) + ": " + image.readFailure);
        return log_text::kUpdatingAbort;
      }
      host_.SetProgressPos(number);
      if (!link_.SendBlock(link_.txBuffer.data())) {
        host_.Diagnose("block " + std::to_string(number) + " of " + std::to_string(image.blockCount) + ": " +
                       link_.BlockFailure());
        host_.AppendLog(log_text::kDeviceDoesNotAnswer);
        return log_text::kUpdatingAbort;
      }
    }
    host_.SetProgressPos(0);
    return log_text::kUpdateSuccess;
  }

  const SerialJobProfile& job_;
  UpgradeHost& host_;
  SerialLink& link_;
  const SleepFunction& sleep_;
  const JobCancel* const cancel_;
};

}  // namespace

void SerialBootLoaderJob(UpgradeHost& host, SerialLink& link, const SleepFunction& sleep,
                         const JobCancel* cancel) {
  SerialJob(kBootLoaderProfile, host, link, sleep, cancel).Run();
}

void SerialApplicationJob(UpgradeHost& host, SerialLink& link, const SleepFunction& sleep,
                          const JobCancel* cancel) {
  SerialJob(kApplicationProfile, host, link, sleep, cancel).Run();
}

QThread* StartSerialJob(ImageKind kind, UpgradeHost& host, std::function<void()> onFinished,
                        SleepFunction sleep, std::shared_ptr<JobCancel> cancel) {
  const SerialJobProfile& job = kind == ImageKind::BootLoader ? kBootLoaderProfile : kApplicationProfile;
  if (!ClaimUpgradeMode(job.mode)) return nullptr;
  return StartJobThread(
      [&job, &host, sleep = std::move(sleep), cancel = std::move(cancel)] {
        SerialJob(job, host, ProgramSerialLink(), sleep, cancel.get()).Run();
      },
      std::move(onFinished));
}

}  // namespace corvane
