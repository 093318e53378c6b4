/*
 * Flashes one random image after another into a single simulated device and checks each outcome
 * against the faults planned for it. FlashMaker draws a flash's job kind, rate, image and faulty
 * frames from one seeded generator; RunSerialSoak gives the faults to the device, runs the job to
 * its end on the calling thread and compares the device's counters with their values from just
 * before. Device, link and image path are shared by all flashes, so each round ends by checking
 * that the port was closed. Broken promises are collected as violations and the run goes on.
 */
#include "tests/reliability/serial_soak.h"

#include <algorithm>
#include <random>
#include <sstream>
#include <string>

#include "jobs/image_file.h"
#include "jobs/log_text.h"
#include "jobs/serial_job.h"
#include "serial/serial_link.h"
#include "serial/system_serial_port.h"
#include "tests/reliability/soak_images.h"
#include "tests/support/recording_host.h"
#include "tests/support/temp_folder.h"
#include "tools/devsim/serial_device_sim.h"

namespace corvane::testing {

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// The job's own pauses (version text, rate switch) are not what is soaked.
constexpr int kSleepShortening = 20;
const char* const kRates[] = {"9600", "19200", "38400", "57600", "115200"};
// The device sees the port close within its poll interval; a reply bound is
// ample.
const milliseconds kHangUpNoticed = TransferTimeout(1);

struct Flash {
  JobKind kind;
  std::string rate;
  Bytes image;
  devsim::SerialDeviceOptions device;
};

// A seed fixes the whole sequence of flashes, so adding, dropping or reordering a draw changes the
// later ones for that seed. images_ draws through a reference to random_, so in a copy of this
// object it would still use the original's generator.
class FlashMaker {
 public:
  explicit FlashMaker(const SerialSoakConfig& config)
      : config_(config), random_(config.seed), images_(random_, config.largeImages) {}

  Flash Make(int index) {
    Flash flash;
    flash.kind = Pick(2) == 0 ? JobKind::BootLoader : JobKind::Application;
    flash.rate = kRates[Pick(std::size(kRates))];
    flash.image = images_.Make(index);

    flash.device.recordWire = false;
    const std::uint32_t frames = BlockCount(static_cast<std::int32_t>(flash.image.size()));
    std::bernoulli_distribution refused(config_.refusedFrameRate), doubled(config_.doubledAnswerRate);
    // Frames count from 1. The two draws are independent, so one frame can be both refused and
    // doubled.
    for (std::uint32_t frame = 1; frame <= frames; ++frame) {
      if (refused(random_)) flash.device.nakFrames.insert(frame);
      if (doubled(random_)) flash.device.duplicateFrames.insert(frame);
    }
    // An image without frames must not reach Pick, where count - 1 would wrap round. With 3 frames
    // Pick gives 0 to 2, so the damaged frame is 1 to 3.
    if (frames > 0 && std::bernoulli_distribution(config_.damagedAckRate)(random_))
      flash.device.corruptFrames.insert(1 + static_cast<std::uint32_t>(Pick(frames)));
    return flash;
  }

 private:
  std::size_t Pick(std::size_t count) {
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_);
  }

  const SerialSoakConfig& config_;
  std::mt19937 random_;
  SoakImages images_;
};

// Frames refused once and answered twice each time: the tool cannot tell the
// resend's doubled 'G' from a late answer to the first send.
std::size_t RefusedAndDoubled(const devsim::SerialDeviceOptions& device) {
  std::size_t count = 0;
  // Refusing frames 2 and 5 and doubling 5 and 9 gives 1.
  for (std::uint32_t frame : device.nakFrames) count += device.duplicateFrames.count(frame);
  return count;
}

std::string Describe(int index, const Flash& flash) {
  std::ostringstream text;
  text << "flash " << index << " (" << (flash.kind == JobKind::BootLoader ? "boot loader" : "application")
       << ", " << flash.image.size() << " bytes at " << flash.rate << ", " << flash.device.nakFrames.size()
       << " refused, " << flash.device.duplicateFrames.size() << " doubled, " << RefusedAndDoubled(flash.device)
       << " both, " << flash.device.corruptFrames.size() << " damaged)";
  return text.str();
}

// The device holds the whole blocks of the image: the file's bytes first, then
// what the transmit buffer held in the rest of the last block.
bool DeviceHoldsImage(const Bytes& held, const Bytes& file) {
  const std::size_t blocks = BlockCount(static_cast<std::int32_t>(file.size()));
  // A file of 257 bytes needs 512 held bytes, of which the first 257 are compared. The size test
  // comes first so that std::equal cannot run past the end of held.
  return held.size() == blocks * kBlockSize && std::equal(file.begin(), file.end(), held.begin());
}

}  // namespace

SoakFigures RunSerialSoak(const SerialSoakConfig& config) {
  SoakFigures figures;
  TempFolder folder;
  const std::string imagePath = folder.File("image.bin");
  devsim::SerialDeviceSim device;
  if (!device.Start()) {
    figures.violations.push_back("no pseudo-terminal for the simulated device");
    return figures;
  }
  SerialLink link(MakeSystemSerialPort);
  // Integer division: a 200 ms pause becomes 10 ms, and one under 20 ms becomes none.
  const SleepFunction sleep = [](milliseconds duration) { RealSleep(duration / kSleepShortening); };
  FlashMaker maker(config);

  for (int index = 0; index < config.flashes; ++index) {
    const Flash flash = maker.Make(index);
    const std::string name = Describe(index, flash);
    const auto violation = [&](const std::string& what) { figures.violations.push_back(name + ": " + what); };
    folder.WriteFile("image.bin", flash.image);
    device.SetOptions(flash.device);
    // The device's counters run on over all flashes, so only the difference from these values
    // belongs to this job.
    const int imagesBefore = device.CompletedImages();
    const int hangUpsBefore = device.HangUps();
    const devsim::InjectedFaults faultsBefore = device.Injected();

    RecordingHost host(imagePath, device.SlavePath(), flash.rate);
    const auto start = Clock::now();
    SerialJob(host.Request(flash.kind), link, host.Events(), sleep).Run();
    const auto end = Clock::now();

    ++figures.flashes;
    figures.bytesFlashed += flash.image.size();
    figures.longestJob = std::max(figures.longestJob, std::chrono::duration_cast<milliseconds>(end - start));
    const devsim::InjectedFaults faults = device.Injected();
    figures.faultsInjected += faults.count - faultsBefore.count;
    // Without a new fault lastAtNs would still be an earlier flash's. The subtraction needs it to
    // be on the same steady clock as end.
    if (faults.count > faultsBefore.count) {
      const auto afterFault =
          std::chrono::duration_cast<std::chrono::nanoseconds>(end.time_since_epoch()) -
          std::chrono::nanoseconds(faults.lastAtNs);
      figures.longestEndAfterFault =
          std::max(figures.longestEndAfterFault, std::chrono::duration_cast<milliseconds>(afterFault));
    }

    const std::vector<std::string> lines = host.Lines();
    const bool succeeded = !lines.empty() && lines.back() == log_text::kUpdateSuccess;
    const int imagesCompleted = device.CompletedImages() - imagesBefore;
    if (succeeded) {
      // The count is tested before the bytes, since without a newly completed image LastImage
      // could not vouch for this flash.
      if (imagesCompleted != 1)
        violation("\"Update Success.\" but the device completed " + std::to_string(imagesCompleted) + " images");
      else if (!DeviceHoldsImage(device.LastImage(), flash.image))
        violation("\"Update Success.\" but the device holds other bytes");
      else
        ++figures.imagesVerified;
    } else if (!flash.device.corruptFrames.empty() || RefusedAndDoubled(flash.device) > 0) {
      // A damaged 'G', or a frame both refused and doubled, excuses the failure, whatever else was
      // injected.
      ++figures.failedAfterUndecidableFault;
    } else {
      violation("only recoverable faults, yet the job ended: " + JoinedLog(lines));
    }
    if (link.IsOpen()) violation("port left open");
    // Waiting here also gives the device time to notice this close before the next round changes
    // its options and reads its counters.
    if (!device.WaitForHangUp(hangUpsBefore + 1, static_cast<int>(kHangUpNoticed.count())))
      violation("the device never saw the port close");
  }
  return figures;
}

}  // namespace corvane::testing
