#include "jobs/usb_jobs.h"

#include <QThread>
#include <algorithm>
#include <array>

#include "hid/program_hid.h"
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

class UsbJob {
 public:
  UsbJob(const UsbJobProfile& job, UpgradeHost& host, HidLink& link, milliseconds waitLimit)
      : job_(job), host_(host), link_(link), waitLimit_(waitLimit), slot_(UsbJobSlotOf(job.kind)),
        image_(ImageSlotOf(job.kind)) {}

  void Run() {
    slot_.state = kStateStart;
    {
      std::lock_guard lock(slot_.handOverMutex);
      slot_.wake.Clear();  // as new: no signal left from an earlier job
      slot_.jobRunning = true;
    }
    UpgradeMode = job_.mode;

    host_.AppendLog(RunSteps());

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
  // The steps up to the final message, which it returns. The state is read
  // anew after every step: the device's last reply says what comes next.
  const char* RunSteps() {
    for (;;) {
      switch (slot_.state) {
        case kStateStart:
          if (const std::string path = host_.GetImagePathText(); !OpenImageFile(job_.kind, path)) {
            host_.Diagnose(DescribeImageOpenFailure(path));
            host_.AppendLog(job_.cantOpenImage);
            slot_.state = kStateAbort;
            return log_text::kUpdatingAbort;
          }
          if (!Exchange(SendHidCommand(link_, job_.firstCommand, waitLimit_))) return DeviceGone();
          break;
        case kStateVersionReceived:
          if (job_.bootLoader) {
            host_.AppendLog(VersionLineOfReply());
            if (!Exchange(SendHidCommand(link_, kHello, waitLimit_))) return DeviceGone();
          } else if (!Exchange(true)) {  // never set in application mode
            return DeviceGone();
          }
          break;
        case kStateSelectTarget:
          if (!Exchange(SendHidCommand(link_, job_.targetCommand, waitLimit_))) return DeviceGone();
          break;
        case kStateSendSize:
          image_.length = ImageLength(image_.file);
          image_.blockCount = BlockCount(image_.length);
          host_.SetProgressRange(image_.blockCount);
          host_.AppendLog(log_text::kUpdating);
          sizeAnnounced_ = true;
          if (!Exchange(SendHidValue(link_, image_.blockCount << 8, waitLimit_))) return DeviceGone();
          // In application mode the listener has logged this itself.
          if (job_.bootLoader && slot_.state == kStateAbort) host_.AppendLog(log_text::kWrongBootLoaderFile);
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
            if (blockCounter_ > image_.blockCount) {
              slot_.state = kStateSuccess;
              if (job_.bootLoader) host_.AppendLog(log_text::kLineEnd);
              host_.SetProgressPos(0);
              return log_text::kUpdateSuccess;
            }
            ReadNextBlock(image_.file, block_.data());
            host_.SetProgressPos(blockCounter_);
          }
          {
            const bool sent = SendHidChunk(link_, block_.data() + chunkIndex_ * kHidChunkSize, waitLimit_);
            chunkIndex_ = (chunkIndex_ + 1) % kChunksPerBlock;
            if (!Exchange(sent)) return DeviceGone();
          }
          break;
        case kStateAbort:
          return log_text::kUpdatingAbort;
        default:  // kStateSuccess is handled where it is reached
          return log_text::kUpdatingAbort;
      }
    }
  }

  // After a send: true once the device's reply has woken the job, false when
  // the send did not go out or no reply came within the limit.
  bool Exchange(bool sent) { return sent && slot_.wake.WaitFor(waitLimit_); }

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

  const UsbJobProfile& job_;
  UpgradeHost& host_;
  HidLink& link_;
  const milliseconds waitLimit_;
  UsbJobSlot& slot_;
  ImageSlot& image_;
  bool sizeAnnounced_ = false;
  std::uint32_t blockCounter_ = 0;
  std::size_t chunkIndex_ = 0;
  // Zero at first: past the end of a one-block image the device gets zeros.
  std::array<std::uint8_t, kBlockSize> block_{};
};

}  // namespace

void UsbBootLoaderJob(UpgradeHost& host, HidLink& link, milliseconds waitLimit) {
  UsbJob(kBootLoaderProfile, host, link, waitLimit).Run();
}

void UsbApplicationJob(UpgradeHost& host, HidLink& link, milliseconds waitLimit) {
  UsbJob(kApplicationProfile, host, link, waitLimit).Run();
}

QThread* StartUsbJob(ImageKind kind, UpgradeHost& host, std::function<void()> onFinished,
                     milliseconds waitLimit) {
  HidLink& link = ProgramHidLink();
  if (link.connected != 1 && !OpenHidDevice(link)) {
    host.Diagnose(link.devicePath.empty()
                      ? "no USB device with vendor 0x8865, product 0x8856 and release 0x0200 is present"
                      : "the USB device " + link.devicePath +
                            " cannot be opened (corvane-flash --list says why)");
    host.AppendLog(log_text::kCantOpenPort);
  }
  if (link.connected != 1) return nullptr;
  const UsbJobProfile& job = kind == ImageKind::BootLoader ? kBootLoaderProfile : kApplicationProfile;
  if (UsbJobSlotOf(kind).state != kStateStart || !ClaimUpgradeMode(job.mode)) return nullptr;
  return StartJobThread([&job, &host, &link, waitLimit] { UsbJob(job, host, link, waitLimit).Run(); },
                        std::move(onFinished));
}

}  // namespace corvane
