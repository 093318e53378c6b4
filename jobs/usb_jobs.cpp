#include "jobs/usb_jobs.h"

#include <QThread>
#include <algorithm>
#include <array>

#include "hid/program_hid.h"
#include "jobs/device_lock.h"
#include "jobs/job_thread.h"
#include "jobs/log_text.h"
#include "jobs/upgrade_host.h"
#include "jobs/upgrade_mode.h"
#include "jobs/usb_job_slot.h"

namespace corvane {

namespace {

using std::chrono::milliseconds;

// Everything in which the two USB jobs differ.
struct UsbJobProfile {
  ImageKind kind;
  int mode;
  const char* cantOpenImage;
  std::uint8_t firstCommand;   // '0' asks for the version first; '1' says hello
  std::uint8_t targetCommand;  // 'A': a boot loader image follows; 'B': an application
  bool bootLoader;             // logs the version, "Wrong boot loader file" and "\r\n" itself
};

constexpr UsbJobProfile kBootLoaderProfile{ImageKind::BootLoader, kBootLoaderJob,
                                           log_text::kCantOpenBootLoaderFile, '0', 'A', true};
constexpr UsbJobProfile kApplicationProfile{ImageKind::Application, kApplicationJob,
                                            log_text::kCantOpenApplicationFile, '1', 'B', false};

constexpr std::uint8_t kHello = '1';
constexpr std::size_t kChunksPerBlock = kBlockSize / kHidChunkSize;
constexpr std::size_t kVersionTextOffset = 3;
constexpr std::size_t kVersionTextCapacity = kHidInputReportSize - kVersionTextOffset;

// After the answer to the last chunk the job listens a little longer before
// it reports success: a reply then shows that it had taken a doubled or late
// reply for an answer and run one report ahead of the device, whose real
// answer to the last chunk (a refusal, perhaps) is only now coming. It listens
// twice as long as the device's slowest answer to a chunk, within these.
constexpr milliseconds kMinQuietAfterLastAnswer{100};

class UsbJob {
 public:
  UsbJob(const UsbJobProfile& job, UpgradeHost& host, HidLink& link, milliseconds waitLimit, JobCancel* cancel)
      : job_(job), host_(host), link_(link), waitLimit_(waitLimit), cancel_(cancel), slot_(UsbJobSlotOf(job.kind)),
        image_(ImageSlotOf(job.kind)) {}

  void Run() {
    slot_.state = kStateStart;
    {
      std::lock_guard lock(slot_.handOverMutex);
      slot_.wake.Clear();  // as new: no signal left from an earlier job
      slot_.replies = 0;
      slot_.refused = false;
      slot_.jobRunning = true;
    }
    if (cancel_) cancel_->SetWaker([this] { slot_.wake.Set(); });
    UpgradeMode = job_.mode;

    host_.AppendLog(RunSteps());

    if (cancel_) cancel_->SetWaker({});
    CloseImageFile(job_.kind);
    {
      // From here on the listener hands nothing more to this slot.
      std::lock_guard lock(slot_.handOverMutex);
      slot_.jobRunning = false;
    }
    slot_.state = kStateStart;
    UpgradeMode = kNoJob;
  }

 private:
  // How an exchange of one report and its answer ended.
  enum class Exchanged { Answered, Refused, NoAnswer, Cancelled };

  // The steps up to the final message, which it returns. The state is read
  // anew after every step: the device's last reply says what comes next.
  const char* RunSteps() {
    for (;;) {
      // Once image data has gone out, every chunk must be answered "5" (or
      // refused). A reply that would send the job back a step leaves a chunk
      // unacknowledged, and the device, which may have started over, would
      // not hold what the job went on to send.
      if (chunksSent_ > 0 && slot_.state != kStateSendData && slot_.state != kStateAbort) return OutOfStep();
      Exchanged exchanged = Exchanged::Answered;
      switch (slot_.state) {
        case kStateStart:
          if (const std::string path = host_.GetImagePathText(); !OpenImageFile(job_.kind, path)) {
            host_.Diagnose(DescribeImageOpenFailure(path));
            host_.AppendLog(job_.cantOpenImage);
            slot_.state = kStateAbort;
            return log_text::kUpdatingAbort;
          }
          exchanged = Exchange([&] { return SendHidCommand(link_, job_.firstCommand, waitLimit_); });
          break;
        case kStateVersionReceived:
          if (job_.bootLoader) {
            host_.AppendLog(VersionLineOfReply());
            exchanged = Exchange([&] { return SendHidCommand(link_, kHello, waitLimit_); });
          } else {
            exchanged = Exchange([] { return true; });  // never set in application mode
          }
          break;
        case kStateSelectTarget:
          exchanged = Exchange([&] { return SendHidCommand(link_, job_.targetCommand, waitLimit_); });
          break;
        case kStateSendSize:
          MeasureImage(image_);
          host_.SetProgressRange(image_.blockCount);
          host_.AppendLog(log_text::kUpdating);
          sizeAnnounced_ = true;
          exchanged = Exchange([&] { return SendHidValue(link_, image_.blockCount << 8, waitLimit_); });
          // In application mode the listener has logged this itself.
          if (exchanged == Exchanged::Answered && job_.bootLoader && slot_.state == kStateAbort)
            host_.AppendLog(log_text::kWrongBootLoaderFile);
          break;
        case kStateSendData:
          // Data asked for before this job told the device the size: the block
          // count would be an earlier job's, and an empty one would end at
          // once with "Update Success." for an image never sent.
          if (!sizeAnnounced_) {
            host_.Diagnose("the device asked for image data before the image size was sent");
            slot_.state = kStateAbort;
            return log_text::kUpdatingAbort;
          }
          if (chunkIndex_ == 0) {
            ++blockCounter_;
            if (blockCounter_ > image_.blockCount) return Finish();
            if (!ReadNextBlock(image_, block_)) {
              host_.Diagnose("block " + std::to_string(blockCounter_) + ": " + image_.readFailure);
              slot_.state = kStateAbort;
              return log_text::kUpdatingAbort;
            }
            host_.SetProgressPos(blockCounter_);
          }
          {
            const std::uint8_t* chunk = block_.data() + chunkIndex_ * kHidChunkSize;
            chunkIndex_ = (chunkIndex_ + 1) % kChunksPerBlock;
            const auto sentAt = Clock::now();
            ++chunksSent_;
            exchanged = Exchange([&] { return SendHidChunk(link_, chunk, waitLimit_); });
            slowestChunkAnswer_ = std::max(slowestChunkAnswer_, Clock::now() - sentAt);
          }
          break;
        case kStateAbort:
          return log_text::kUpdatingAbort;
        default:  // kStateSuccess is handled where it is reached
          return log_text::kUpdatingAbort;
      }
      if (exchanged == Exchanged::NoAnswer) return DeviceGone();
      if (exchanged == Exchanged::Cancelled) return Stopped();
      if (exchanged == Exchanged::Refused || Refused()) slot_.state = kStateAbort;
    }
  }

  // Sends one report (`send` returns whether it went out) and waits for the
  // device's answer: the first reply handed over after the send. Replies
  // that came before it are surplus and never count for it.
  template <typename Send>
  Exchanged Exchange(const Send& send) {
    {
      std::lock_guard lock(slot_.handOverMutex);
      taken_ = slot_.replies;
      slot_.wake.Clear();
      // A refusal among them still ends the job, and nothing more is sent.
      if (slot_.refused) return Exchanged::Refused;
    }
    if (Cancelled()) return Exchanged::Cancelled;
    if (!send()) return Exchanged::NoAnswer;
    const auto deadline = Clock::now() + waitLimit_;
    for (;;) {
      if (Cancelled()) return Exchanged::Cancelled;
      if (TakeReplies()) return Exchanged::Answered;
      const auto now = Clock::now();
      if (now >= deadline || !slot_.wake.WaitFor(std::chrono::ceil<milliseconds>(deadline - now))) {
        return TakeReplies() ? Exchanged::Answered : Exchanged::NoAnswer;
      }
    }
  }

  // True when replies have come since the job last took them; takes them all
  // (the state is the last one's). The wake-up is cleared with them, so it is
  // set only while a reply waits untaken.
  bool TakeReplies() {
    std::lock_guard lock(slot_.handOverMutex);
    if (slot_.replies == taken_) return false;
    taken_ = slot_.replies;
    slot_.wake.Clear();
    return true;
  }

  bool Refused() {
    std::lock_guard lock(slot_.handOverMutex);
    return slot_.refused;
  }

  // The data phase is through. Any reply now is one the device owed: the job
  // had counted a surplus reply as an answer and the device held less than
  // the job believed, so this can be no success.
  const char* Finish() {
    const milliseconds quiet =
        std::clamp(2 * std::chrono::ceil<milliseconds>(slowestChunkAnswer_), kMinQuietAfterLastAnswer,
                   kMaxQuietAfterLastAnswer);
    // Counted from the last answer taken: a reply that came since, even
    // before this wait began, is one too many.
    const auto deadline = Clock::now() + std::min(quiet, waitLimit_);
    for (;;) {
      if (Cancelled()) return Stopped();
      if (TakeReplies()) {
        slot_.state = kStateAbort;
        if (Refused()) return log_text::kUpdatingAbort;
        host_.Diagnose("the device answered once more after the last chunk: a doubled or late reply was "
                       "counted as an answer, so the device may not hold the whole image");
        host_.AppendLog(log_text::kDeviceDoesNotAnswer);
        return log_text::kUpdatingAbort;
      }
      const auto now = Clock::now();
      if (now >= deadline) break;
      slot_.wake.WaitFor(std::chrono::ceil<milliseconds>(deadline - now));
    }
    slot_.state = kStateSuccess;
    if (job_.bootLoader) host_.AppendLog(log_text::kLineEnd);
    host_.SetProgressPos(0);
    return log_text::kUpdateSuccess;
  }

  bool Cancelled() const { return cancel_ && cancel_->Cancelled(); }

  const char* Stopped() {
    host_.Diagnose("stopped on request");
    slot_.state = kStateAbort;
    return log_text::kUpdatingAbort;
  }

  const char* OutOfStep() {
    host_.Diagnose("chunk " + std::to_string(chunksSent_) + " was answered with " + ReplyName(slot_.state) +
                   " instead of \"5\": the device is out of step with the image");
    slot_.state = kStateAbort;
    return log_text::kUpdatingAbort;
  }

  static const char* ReplyName(int state) {
    switch (state) {
      case kStateVersionReceived: return "a version report";
      case kStateSelectTarget: return "\"2\"";
      case kStateSendSize: return "\"6\"";
      default: return "another reply";
    }
  }

  const char* DeviceGone() {
    host_.Diagnose("no answer from the device within " + std::to_string(waitLimit_.count()) + " ms");
    slot_.state = kStateAbort;
    host_.AppendLog(log_text::kDeviceDoesNotAnswer);
    return log_text::kUpdatingAbort;
  }

  // From the copy of the reply the listener handed over with the wake-up.
  std::string VersionLineOfReply() {
    std::array<std::uint8_t, kHidInputReportSize> reply;
    {
      std::lock_guard lock(slot_.handOverMutex);
      reply = slot_.reply;
    }
    const std::size_t length = std::min<std::size_t>(reply[2], kVersionTextCapacity);
    return VersionLine(reply.data() + kVersionTextOffset, length);
  }

  using Clock = std::chrono::steady_clock;

  const UsbJobProfile& job_;
  UpgradeHost& host_;
  HidLink& link_;
  const milliseconds waitLimit_;
  JobCancel* const cancel_;
  UsbJobSlot& slot_;
  ImageSlot& image_;
  bool sizeAnnounced_ = false;
  std::uint32_t blockCounter_ = 0;
  std::size_t chunkIndex_ = 0;
  std::uint32_t chunksSent_ = 0;
  // The slot's reply count when the job last took the replies.
  std::uint64_t taken_ = 0;
  Clock::duration slowestChunkAnswer_{};
  // Zero at first: past the end of a one-block image the device gets zeros.
  std::array<std::uint8_t, kBlockSize> block_{};
};

}  // namespace

void UsbBootLoaderJob(UpgradeHost& host, HidLink& link, milliseconds waitLimit, JobCancel* cancel) {
  UsbJob(kBootLoaderProfile, host, link, waitLimit, cancel).Run();
}

void UsbApplicationJob(UpgradeHost& host, HidLink& link, milliseconds waitLimit, JobCancel* cancel) {
  UsbJob(kApplicationProfile, host, link, waitLimit, cancel).Run();
}

QThread* StartUsbJob(ImageKind kind, UpgradeHost& host, std::function<void()> onFinished,
                     milliseconds waitLimit, std::shared_ptr<JobCancel> cancel) {
  const UsbJobProfile& job = kind == ImageKind::BootLoader ? kBootLoaderProfile : kApplicationProfile;
  // Claimed first: while a job of either kind runs, on either link, the link
  // is left as it is, never scanned or reopened under that job.
  if (UsbJobSlotOf(kind).state != kStateStart || !ClaimUpgradeMode(job.mode)) return nullptr;
  const auto refuse = [&host](const std::string& reason) {
    host.Diagnose(reason);
    host.AppendLog(log_text::kCantOpenPort);
    UpgradeMode = kNoJob;
    return nullptr;
  };
  HidLink& link = ProgramHidLink();
  if (link.connected != 1 && !OpenHidDevice(link)) {
    return refuse(link.devicePath.empty()
                      ? "no USB device with vendor 0x8865, product 0x8856 and release 0x0200 is present" +
                            SkippedDevicesNote(*link.bus)
                      : "the USB device " + link.devicePath + " cannot be opened (corvane-flash --list says why)");
  }
  // hidraw hands every report to every reader: a second process on the same
  // device would take this job's replies. Held until the job's last step.
  auto deviceLock = std::make_shared<DeviceLock>();
  if (std::string failure; !deviceLock->Acquire(link.devicePath, failure)) return refuse(failure);
  return StartJobThread(
      [&job, &host, &link, waitLimit, cancel = std::move(cancel), deviceLock] {
        UsbJob(job, host, link, waitLimit, cancel.get()).Run();
        deviceLock->Release();
      },
      std::move(onFinished));
}

}  // namespace corvane
