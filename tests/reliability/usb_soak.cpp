#include "tests/reliability/usb_soak.h"

#include <QThread>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>

#include "hid/virtual_hid_bus.h"
#include "jobs/image_file.h"
#include "jobs/log_text.h"
#include "serial/system_serial_port.h"
#include "session/session.h"
#include "tests/hid/hid_test_support.h"
#include "tests/reliability/soak_images.h"
#include "tests/support/recording_host.h"
#include "tests/support/temp_folder.h"
#include "tools/devsim/usb_virtual_device.h"

namespace corvane::testing {

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;
using devsim::UsbReplyFault;
using devsim::UsbStep;

// The job's bound on each wait. A damaged reply costs one, so it is short,
// yet far above a reply's time on the virtual bus, even under a sanitizer.
constexpr milliseconds kWaitLimit{2000};
// A job never holds out past its waits; this only stops a soak whose job
// hangs from hanging too.
constexpr milliseconds kJobEndLimit{10 * 60 * 1000};
// A doubled reply's copy goes out right behind it, or up to this much later,
// when the job may already wait for its next answer.
constexpr int kLongestCopyDelayMs = 50;
// Now and then the device takes a moment for every answer, as over USB, so
// a late copy is not just swallowed by answers that come in bunches. Only for
// images up to this size: a millisecond a chunk makes a 4 MiB image two minutes.
constexpr milliseconds kSlowDeviceReplyTime{1};
constexpr std::size_t kLargestSlowImage = 64 << 10;
constexpr std::uint32_t kChunksPerBlock = kBlockSize / kHidChunkSize;
constexpr std::uint8_t kReplyCodes[] = {'0', '2', '5', '6', '8'};

struct Flash {
  JobKind kind;
  Bytes image;
  devsim::UsbDeviceOptions device;
  std::size_t doubled = 0;
  bool copiesFromBefore = false;  // the flash before left a late copy to come
  bool refused = false;
  bool damaged = false;
};

class FlashMaker {
 public:
  FlashMaker(const UsbSoakConfig& config, std::string savePath)
      : config_(config), savePath_(std::move(savePath)), random_(config.seed), images_(random_, config.largeImages) {}

  Flash Make(int index) {
    Flash flash;
    flash.kind = Chance(0.5) ? JobKind::BootLoader : JobKind::Application;
    flash.image = images_.Make(index);
    flash.device.saveImagePath = savePath_;
    flash.device.recordReports = false;
    flash.refused = Chance(config_.refusedImageRate);
    flash.device.rejectSize = flash.refused;
    if (Chance(config_.slowDeviceRate) && flash.image.size() <= kLargestSlowImage)
      flash.device.replyDelay = kSlowDeviceReplyTime;

    // Every reply the flash will get, by step. A refused image gets none
    // after the refusal, which itself is left as it is.
    std::vector<std::pair<UsbStep, std::uint32_t>> replies;
    if (flash.kind == JobKind::BootLoader) replies.emplace_back(UsbStep::Version, 1);
    replies.emplace_back(UsbStep::Hello, 1);
    replies.emplace_back(UsbStep::Target, 1);
    if (!flash.refused) {
      replies.emplace_back(UsbStep::Size, 1);
      const std::uint32_t chunks = BlockCount(static_cast<std::int32_t>(flash.image.size())) * kChunksPerBlock;
      for (std::uint32_t chunk = 1; chunk <= chunks; ++chunk) replies.emplace_back(UsbStep::Chunk, chunk);
    }

    std::vector<UsbReplyFault>& faults = flash.device.replyFaults;
    std::size_t damagedAt = replies.size();
    if (Chance(config_.damagedReplyRate)) {
      damagedAt = std::uniform_int_distribution<std::size_t>(0, replies.size() - 1)(random_);
      const auto [step, at] = replies[damagedAt];
      faults.push_back({step, UsbReplyFault::Kind::Wrong, at, NoReplyCode()});
      flash.damaged = true;
    }
    for (std::size_t i = 0; i < replies.size(); ++i) {
      if (i == damagedAt || !Chance(config_.doubledReplyRate)) continue;
      const milliseconds copyDelay{Chance(config_.lateCopyShare)
                                       ? std::uniform_int_distribution<int>(1, kLongestCopyDelayMs)(random_)
                                       : 0};
      faults.push_back({replies[i].first, UsbReplyFault::Kind::Duplicate, replies[i].second, 0, copyDelay});
      ++flash.doubled;
    }
    return flash;
  }

 private:
  bool Chance(double rate) { return std::bernoulli_distribution(rate)(random_); }

  // A damaged code byte: anything but a reply code.
  std::uint8_t NoReplyCode() {
    for (;;) {
      const auto code = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 255)(random_));
      if (std::find(std::begin(kReplyCodes), std::end(kReplyCodes), code) == std::end(kReplyCodes)) return code;
    }
  }

  const UsbSoakConfig& config_;
  const std::string savePath_;
  std::mt19937 random_;
  SoakImages images_;
};

std::string Describe(int index, const Flash& flash) {
  std::ostringstream text;
  text << "flash " << index << " (" << (flash.kind == JobKind::BootLoader ? "boot loader" : "application")
       << ", " << flash.image.size() << " bytes, " << flash.doubled << " doubled"
       << (flash.copiesFromBefore ? ", a late copy from the flash before" : "")
       << (flash.refused ? ", refused" : "") << (flash.damaged ? ", one damaged" : "") << ")";
  return text.str();
}

Bytes ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool EndsWith(const std::vector<std::string>& lines, const std::vector<std::string>& tail) {
  return lines.size() >= tail.size() && std::equal(tail.begin(), tail.end(), lines.end() - tail.size());
}

}  // namespace

SoakFigures RunUsbSoak(const UsbSoakConfig& config) {
  SoakFigures figures;
  TempFolder folder;
  const std::string busFolder = folder.File("bus");
  const std::string imagePath = folder.File("image.bin");
  const std::string savePath = folder.File("saved.bin");
  SessionOptions options(MakeVirtualHidBus(busFolder), MakeSystemSerialPort);
  options.usbWaitLimit = kWaitLimit;
  Session session(options);
  session.StartUsbLink();
  // The main window: it hosts the application jobs.
  RecordingHost mainWindow(imagePath, "", "");
  devsim::VirtualUsbDevice device(busFolder, "corvane-vx300");
  std::string error;
  if (!device.Start(error)) {
    figures.violations.push_back("no USB link or simulated device: " + error);
    return figures;
  }
  FlashMaker maker(config, savePath);

  for (int index = 0; index < config.flashes; ++index) {
    Flash flash = maker.Make(index);
    // No pause between flashes: a copy still owed from the flash before may
    // come during this one.
    flash.copiesFromBefore = device.LateRepliesPending() > 0;
    const std::string name = Describe(index, flash);
    const auto violation = [&](const std::string& what) { figures.violations.push_back(name + ": " + what); };
    folder.WriteFile("image.bin", flash.image);
    std::remove(savePath.c_str());
    device.SetOptions(flash.device);
    const int imagesBefore = device.Model().CompletedImages();
    const devsim::InjectedFaults faultsBefore = device.Model().Injected();

    RecordingHost bootLoaderWindow(imagePath, "", "");
    RecordingHost& host = flash.kind == JobKind::BootLoader ? bootLoaderWindow : mainWindow;
    const std::size_t linesBefore = host.Lines().size();
    const int finishedBefore = host.FinishedCount();
    const auto ended = [&] { return host.FinishedCount() > finishedBefore; };
    const auto start = Clock::now();
    if (!session.Start(host.Request(flash.kind, LinkKind::Usb), &host,
                       [&host](const JobEvent& event) { host.Record(event); })) {
      violation("no job started: " + JoinedLog(host.Lines()));
      break;
    }
    if (!SpinUntil(ended, kJobEndLimit)) {
      violation("the job did not end");
      break;
    }
    const auto end = Clock::now();

    ++figures.flashes;
    figures.bytesFlashed += flash.image.size();
    figures.longestJob = std::max(figures.longestJob, std::chrono::duration_cast<milliseconds>(end - start));
    const devsim::InjectedFaults faults = device.Model().Injected();
    figures.faultsInjected += faults.count - faultsBefore.count;
    if (faults.count > faultsBefore.count) {
      const auto afterFault = std::chrono::duration_cast<std::chrono::nanoseconds>(end.time_since_epoch()) -
                              std::chrono::nanoseconds(faults.lastAtNs);
      figures.longestEndAfterFault =
          std::max(figures.longestEndAfterFault, std::chrono::duration_cast<milliseconds>(afterFault));
    }

    const std::vector<std::string> all = host.Lines();
    const std::vector<std::string> lines(all.begin() + static_cast<std::ptrdiff_t>(linesBefore), all.end());
    const bool succeeded = !lines.empty() && lines.back() == log_text::kUpdateSuccess;
    const bool noAnswer = EndsWith(lines, {log_text::kDeviceDoesNotAnswer, log_text::kUpdatingAbort});
    if (succeeded) {
      // Checked the moment success is reported: the device must hold the
      // whole image already, not a moment later.
      if (flash.refused)
        violation("\"Update Success.\" for an image the device refused");
      else if (device.Model().CompletedImages() != imagesBefore + 1)
        violation("\"Update Success.\" but the device holds no whole image");
      else if (ReadWholeFile(savePath) != SentBlocks(flash.image))
        violation("\"Update Success.\" but the device saved other bytes");
      else
        ++figures.imagesVerified;
    } else if (flash.damaged && noAnswer) {
      ++figures.failedAsInjected;
    } else if (flash.refused && Contains(lines, flash.kind == JobKind::BootLoader
                                                    ? log_text::kWrongBootLoaderFile
                                                    : log_text::kWrongApplicationFile) &&
               lines.back() == log_text::kUpdatingAbort) {
      ++figures.failedAsInjected;
    } else if ((flash.doubled > 0 || flash.copiesFromBefore) && lines.back() == log_text::kUpdatingAbort) {
      // A copy counted as an answer, found out by the reply that followed.
      ++figures.failedAfterUndecidableFault;
    } else {
      violation((flash.refused || flash.damaged || flash.doubled > 0 || flash.copiesFromBefore
                     ? "the log does not fit the fault: "
                     : "no fault, yet the job failed: ") +
                JoinedLog(lines));
    }
    if (session.JobRunning()) violation("the session still holds the job");
  }
  session.Stop();
  device.Stop();
  return figures;
}

}  // namespace corvane::testing
