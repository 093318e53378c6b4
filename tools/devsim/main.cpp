// corvane-devsim: a simulated device for trying the tool without hardware.
#include <sys/stat.h>
#include <unistd.h>

#include <QLockFile>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/version.h"
#include "jobs/usb_protocol.h"
#include "platform/config_paths.h"
#include "tools/devsim/devsim_options.h"
#include "tools/devsim/serial_device_sim.h"
#include "tools/devsim/serial_replay.h"
#include "tools/devsim/usb_gadget_device.h"
#include "tools/devsim/trace_summary.h"
#include "tools/devsim/usb_replay.h"
#include "tools/devsim/usb_virtual_device.h"
#include "trace/replay_plan.h"
#include "trace/trace_file.h"

namespace {

namespace fs = std::filesystem;
using corvane::devsim::SerialDeviceOptions;
using corvane::devsim::SerialDeviceSim;

// How often the program looks for a stop signal or its last image: a stop
// is seen within this, unnoticeable at a terminal.
constexpr std::chrono::milliseconds kStopPollInterval{20};
// How long --exit-after-image waits for the host to close its port after the
// last block, far above the host's read of a one-byte answer.
constexpr std::chrono::milliseconds kLastAnswerWait{5000};

volatile std::sig_atomic_t stopRequested = 0;
void RequestStop(int) { stopRequested = 1; }

int Fail(const std::string& message, const std::string& usage) {
  std::cerr << "corvane-devsim: " << message << "\n\n" << usage;
  return 2;
}

// Makes `folder` and whichever of its parents are missing, each for this user
// alone (0700): the per-user folders hold what only the user should reach.
bool MakePrivateFolders(const fs::path& folder, std::string& error) {
  fs::path made;
  for (const fs::path& part : folder) {
    made /= part;
    if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
      error = "cannot create " + made.string() + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

// The folder that is to hold the images of `--save FILE` must be there when
// the device starts: an image received whole is the device's only result, and
// one that cannot be written would be lost without a word while the flash
// succeeds. Empty when it is there (or nothing is saved), else why not.
std::string SaveFolderProblem(const std::string& savePath) {
  if (savePath.empty()) return {};
  const fs::path parent = fs::path(savePath).parent_path();
  const fs::path folder = parent.empty() ? fs::path(".") : parent;
  std::error_code code;
  const fs::file_status status = fs::status(folder, code);
  std::string problem;
  if (status.type() == fs::file_type::none)
    problem = "cannot reach " + folder.string() + ": " + code.message();
  else if (!fs::exists(status))
    problem = "there is no folder " + folder.string();
  else if (!fs::is_directory(status))
    problem = folder.string() + " is not a folder";
  else if (::access(folder.c_str(), W_OK | X_OK) != 0)
    problem = "cannot write in " + folder.string() + ": " + std::strerror(errno);
  return problem.empty() ? problem : "cannot save images to " + savePath + ": " + problem;
}

// COMn of the per-user port map, held by this simulator while it runs: a lock
// file beside the link names the simulator that owns it.
class PortMapLink {
 public:
  explicit PortMapLink(const std::string& name)
      : link_(fs::path(corvane::PortMapFolder()) / name),
        lock_(QString::fromStdString((fs::path(corvane::PortMapFolder()) / ("." + name + ".devsim-lock")).string())) {
    lock_.setStaleLockTime(0);  // stale only when its simulator has gone
  }

  // Points the link at `target`. Refused while another simulator owns it, or
  // when it is an entry of the user's own (not a link, or a link to anything
  // but a pseudo-terminal a simulator left behind).
  bool Take(const std::string& target, std::string& error) {
    const std::string name = link_.filename().string();
    if (!MakePrivateFolders(link_.parent_path(), error)) return false;
    if (!lock_.tryLock(0)) {
      qint64 pid = 0;
      QString host, application;
      if (lock_.error() == QLockFile::LockFailedError && lock_.getLockInfo(&pid, &host, &application)) {
        error = name + " belongs to the simulator running as process " + std::to_string(pid) +
                ": stop that one first, or link another name";
      } else {
        error = "cannot lock " + name + " in " + link_.parent_path().string();
      }
      return false;
    }
    std::error_code code;
    const fs::file_status status = fs::symlink_status(link_, code);
    if (fs::exists(status)) {
      if (!fs::is_symlink(status)) {
        error = link_.string() + " exists and is not a link: remove it first, or link another name";
        return Refuse();
      }
      const fs::path points = fs::read_symlink(link_, code);
      if (fs::exists(points, code) && points.string().rfind("/dev/pts/", 0) != 0) {
        error = name + " points at " + points.string() + " in the port map: remove that link first (rm " +
                link_.string() + "), or link another name";
        return Refuse();
      }
    }
    fs::remove(link_, code);
    fs::create_symlink(target, link_, code);
    if (code) {
      error = "cannot create " + link_.string() + ": " + code.message();
      return Refuse();
    }
    target_ = target;
    return true;
  }

  // Removes the link, if it still points at this simulator's line, and the lock.
  ~PortMapLink() {
    if (!target_.empty()) {
      std::error_code code;
      if (fs::read_symlink(link_, code) == target_) fs::remove(link_, code);
    }
    lock_.unlock();
  }

 private:
  bool Refuse() {
    lock_.unlock();
    return false;
  }

  const fs::path link_;
  QLockFile lock_;
  std::string target_;
};

int RunSerial(const std::vector<std::string>& args) {
  corvane::devsim::SerialCommandLine commandLine;
  std::string error;
  if (!corvane::devsim::ParseSerialCommandLine(args, commandLine, error))
    return Fail(error, corvane::devsim::SerialUsage());
  if (commandLine.help) {
    std::cout << corvane::devsim::SerialUsage();
    return 0;
  }
  if (const std::string problem = SaveFolderProblem(commandLine.device.saveImagePath); !problem.empty()) {
    std::cerr << "corvane-devsim: " << problem << "\n";
    return 1;
  }
  SerialDeviceOptions options = commandLine.device;
  // A device left running would keep every byte of the line for ever.
  options.recordWire = false;
  const std::string& linkName = commandLine.linkName;
  const bool exitAfterImage = commandLine.exitAfterImage;
  const int count = commandLine.count;

  // Several devices are several of the one device, each with its own line,
  // its own port map name and its own save file.
  std::vector<std::unique_ptr<SerialDeviceSim>> devices;
  std::vector<std::unique_ptr<PortMapLink>> links;
  for (int number = 1; number <= count; ++number) {
    SerialDeviceOptions own = options;
    if (count > 1 && !own.saveImagePath.empty())
      own.saveImagePath = corvane::devsim::NumberedPath(own.saveImagePath, number);
    auto& device = devices.emplace_back(std::make_unique<SerialDeviceSim>(own));
    if (!device->Start()) {
      std::cerr << "corvane-devsim: cannot open a pseudo-terminal: " << std::strerror(errno) << "\n";
      return 1;
    }
    if (!linkName.empty()) {
      const std::string name = count > 1 ? corvane::devsim::NumberedPortName(linkName, number) : linkName;
      auto& link = links.emplace_back(std::make_unique<PortMapLink>(name));
      if (!link->Take(device->SlavePath(), error)) {
        std::cerr << "corvane-devsim: " << error << "\n";
        return 1;
      }
    }
  }
  for (const auto& device : devices) std::cout << device->SlavePath() << "\n";
  std::cout << std::flush;
  for (int number = 1; number <= static_cast<int>(links.size()); ++number)
    std::cerr << "corvane-devsim: "
              << (count > 1 ? corvane::devsim::NumberedPortName(linkName, number) : linkName) << " -> "
              << devices[static_cast<std::size_t>(number - 1)]->SlavePath() << "\n";
  std::signal(SIGINT, RequestStop);
  std::signal(SIGTERM, RequestStop);
  const auto allHaveImage = [&devices] {
    return std::all_of(devices.begin(), devices.end(),
                       [](const auto& device) { return device->CompletedImages() > 0; });
  };
  std::vector<int> hangUps(devices.size());
  while (!stopRequested && !(exitAfterImage && allHaveImage())) {
    // A device's count stops where its image is whole: its host's close comes after.
    for (std::size_t i = 0; i < devices.size(); ++i)
      if (devices[i]->CompletedImages() == 0) hangUps[i] = devices[i]->HangUps();
    std::this_thread::sleep_for(kStopPollInterval);
  }
  // The device holds the image before it answers the last block: closing the
  // line at once would lose that answer, and the host would take the block
  // for unanswered. The host closing its port says it has read it.
  const auto closeBy = std::chrono::steady_clock::now() + kLastAnswerWait;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    while (!stopRequested && exitAfterImage && std::chrono::steady_clock::now() < closeBy &&
           !devices[i]->WaitForHangUp(hangUps[i] + 1, static_cast<int>(kStopPollInterval.count()))) {
    }
  }
  for (const auto& device : devices) device->Stop();
  return 0;
}

// Starts every USB device, prints their paths one a line, and serves until a
// stop signal (or, with --exit-after-image, until each has an image whole).
// Stopping lets the reply in hand go out: on a gadget it waits in the
// endpoint for the host's next poll, on the virtual bus before the socket is
// removed.
template <typename Device>
int ServeUsbDevices(std::vector<std::unique_ptr<Device>>& devices, bool exitAfterImage) {
  std::string error;
  for (const auto& device : devices) {
    if (!device->Start(error)) {
      std::cerr << "corvane-devsim: " << error << "\n";
      return 1;
    }
  }
  for (const auto& device : devices) std::cout << device->Path() << "\n";
  std::cout << std::flush;
  std::signal(SIGINT, RequestStop);
  std::signal(SIGTERM, RequestStop);
  const auto allHaveImage = [&devices] {
    return std::all_of(devices.begin(), devices.end(),
                       [](const auto& device) { return device->Model().CompletedImages() > 0; });
  };
  while (!stopRequested && !(exitAfterImage && allHaveImage())) std::this_thread::sleep_for(kStopPollInterval);
  for (const auto& device : devices) device->Stop();
  return 0;
}

// The device behind real USB HID gadgets, one per node.
int RunGadgets(const corvane::devsim::UsbCommandLine& commandLine) {
  const std::size_t count = commandLine.gadgetNodes.size();
  std::vector<std::unique_ptr<corvane::devsim::GadgetUsbDevice>> devices;
  for (std::size_t i = 0; i < count; ++i) {
    corvane::devsim::UsbDeviceOptions own = commandLine.device;
    if (count > 1 && !own.saveImagePath.empty())
      own.saveImagePath = corvane::devsim::NumberedPath(own.saveImagePath, static_cast<int>(i + 1));
    devices.push_back(std::make_unique<corvane::devsim::GadgetUsbDevice>(commandLine.gadgetNodes[i], own));
  }
  return ServeUsbDevices(devices, commandLine.exitAfterImage);
}

int RunUsb(const std::vector<std::string>& args) {
  corvane::devsim::UsbCommandLine commandLine;
  std::string error;
  if (!corvane::devsim::ParseUsbCommandLine(args, commandLine, error)) return Fail(error, corvane::devsim::UsbUsage());
  if (commandLine.help) {
    std::cout << corvane::devsim::UsbUsage();
    return 0;
  }
  if (const std::string problem = SaveFolderProblem(commandLine.device.saveImagePath); !problem.empty()) {
    std::cerr << "corvane-devsim: " << problem << "\n";
    return 1;
  }
  if (!commandLine.gadgetNodes.empty()) return RunGadgets(commandLine);
  const bool exitAfterImage = commandLine.exitAfterImage;
  const int count = commandLine.count;

  std::vector<std::unique_ptr<corvane::devsim::VirtualUsbDevice>> devices;
  for (int number = 1; number <= count; ++number) {
    corvane::devsim::UsbDeviceOptions own = commandLine.device;
    if (count > 1 && !own.saveImagePath.empty())
      own.saveImagePath = corvane::devsim::NumberedPath(own.saveImagePath, number);
    const std::string name = count > 1 ? commandLine.name + "-" + std::to_string(number) : commandLine.name;
    devices.push_back(std::make_unique<corvane::devsim::VirtualUsbDevice>(commandLine.busFolder, name, own));
  }
  return ServeUsbDevices(devices, exitAfterImage);
}

int RunReplay(const std::vector<std::string>& args) {
  corvane::devsim::ReplayCommandLine commandLine;
  std::string error;
  if (!corvane::devsim::ParseReplayCommandLine(args, commandLine, error))
    return Fail(error, corvane::devsim::ReplayUsage());
  if (commandLine.help) {
    std::cout << corvane::devsim::ReplayUsage();
    return 0;
  }
  corvane::trace::Trace recording;
  if (!corvane::trace::ReadTrace(commandLine.tracePath, recording, error)) {
    std::cerr << "corvane-devsim: " << error << "\n";
    return 1;
  }
  if (commandLine.summary) {
    std::cout << corvane::devsim::TraceSummary(recording);
    return 0;
  }
  const bool usb = recording.header.link == "usb";
  if (usb && commandLine.busFolder.empty())
    return Fail("the recording is of the USB link: give --bus DIR", corvane::devsim::ReplayUsage());
  if (!usb && !commandLine.busFolder.empty())
    return Fail("the recording is of the serial link: --bus does not apply", corvane::devsim::ReplayUsage());
  if (!recording.complete)
    std::cerr << "corvane-devsim: the recording stops before its end; playing what it holds\n";

  std::signal(SIGINT, RequestStop);
  std::signal(SIGTERM, RequestStop);
  corvane::devsim::ReplayOptions options;
  options.fast = commandLine.fast;
  options.stopRequested = [] { return stopRequested != 0; };
  corvane::trace::ReplayPlan plan = corvane::trace::PlanReplay(recording);
  corvane::devsim::ReplayOutcome outcome;
  if (usb) {
    const corvane::HidAttributes identity = plan.identity.value_or(corvane::kTargetDevice);
    corvane::devsim::UsbReplay device(std::move(plan), commandLine.busFolder, identity, options);
    if (!device.Start(error)) {
      std::cerr << "corvane-devsim: " << error << "\n";
      return 1;
    }
    std::cout << device.Path() << std::endl;
    outcome = device.Run();
  } else {
    corvane::devsim::SerialReplay device(std::move(plan), options);
    if (!device.Start()) {
      std::cerr << "corvane-devsim: cannot open a pseudo-terminal: " << std::strerror(errno) << "\n";
      return 1;
    }
    std::optional<PortMapLink> link;
    if (!commandLine.linkName.empty()) {
      link.emplace(commandLine.linkName);
      if (!link->Take(device.SlavePath(), error)) {
        std::cerr << "corvane-devsim: " << error << "\n";
        return 1;
      }
    }
    std::cout << device.SlavePath() << std::endl;
    if (link) std::cerr << "corvane-devsim: " << commandLine.linkName << " -> " << device.SlavePath() << "\n";
    outcome = device.Run();
  }
  if (!outcome.followed) {
    std::cerr << "corvane-devsim: " << outcome.departure;
    return 1;
  }
  std::cerr << "corvane-devsim: the host followed the recording to its end (" << recording.events.size()
            << " events)\n";
  return 0;
}

const char kUsage[] =
    "Usage: corvane-devsim serial [options]   (see corvane-devsim serial --help)\n"
    "  or:  corvane-devsim usb --bus DIR|--gadget NODE... [options]   (see corvane-devsim usb --help)\n"
    "  or:  corvane-devsim replay FILE [--serial|--bus DIR] [--fast]   (see corvane-devsim replay --help)\n"
    "  or:  corvane-devsim replay --summary FILE\n"
    "  or:  corvane-devsim --version\n";

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::map<std::string, std::function<int(const std::vector<std::string>&)>> links = {
      {"serial", RunSerial},
      {"usb", RunUsb},
      {"replay", RunReplay},
  };
  if (args.empty()) return Fail("no link given (serial, usb or replay)", kUsage);
  if (args[0] == "--help" || args[0] == "-h") {
    std::cout << corvane::devsim::ProgramUsage();
    return 0;
  }
  if (args[0] == "--version") {
    std::cout << corvane::VersionLine("corvane-devsim");
    return 0;
  }
  const auto link = links.find(args[0]);
  if (link == links.end()) return Fail("unknown link: " + args[0], kUsage);
  return link->second({args.begin() + 1, args.end()});
}
