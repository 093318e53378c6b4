#include "tools/devsim/usb_gadget_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace corvane::devsim {

namespace {

namespace fs = std::filesystem;

constexpr char kConfigfsGadgets[] = "/sys/kernel/config/usb_gadget";
// Far above an output report (33 bytes): a longer one is read whole and
// refused by its size.
constexpr std::size_t kLargestReport = 4096;
// How long a reply may wait for the host to take the one before it. The
// gadget holds one report in its endpoint until the host polls; a host that
// has closed the node does not poll, and the reply is then dropped.
constexpr int kWriteWaitMs = 2000;
// How long the node takes to come back once the gadget is bound again: the
// kernel makes it at once, udevd's rules take longer under emulation.
constexpr auto kNodeReturnWait = std::chrono::seconds(10);
constexpr auto kNodeReturnPoll = std::chrono::milliseconds(10);
constexpr auto kUnboundPause = std::chrono::milliseconds(50);

std::string ReadLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

bool WriteText(const fs::path& file, const std::string& text) {
  std::ofstream out(file);
  out << text << '\n';
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace

std::string GadgetFolderOfNode(const std::string& configfsRoot, const std::string& node) {
  struct stat status{};
  if (::stat(node.c_str(), &status) != 0 || !S_ISCHR(status.st_mode)) return {};
  const std::string number =
      std::to_string(major(status.st_rdev)) + ":" + std::to_string(minor(status.st_rdev));
  std::error_code error;
  for (const auto& gadget : fs::directory_iterator(configfsRoot, error)) {
    for (const auto& function : fs::directory_iterator(gadget.path() / "functions", error)) {
      if (function.path().filename().string().rfind("hid.", 0) == 0 && ReadLine(function.path() / "dev") == number)
        return gadget.path().string();
    }
  }
  return {};
}

GadgetUsbDevice::GadgetUsbDevice(std::string nodePath, UsbDeviceOptions options)
    : node_(std::move(nodePath)), model_(std::move(options)) {}

GadgetUsbDevice::~GadgetUsbDevice() { Stop(); }

bool GadgetUsbDevice::Start(std::string& error) {
  gadgetFolder_ = GadgetFolderOfNode(kConfigfsGadgets, node_);
  const UsbDeviceOptions options = model_.Options();
  const bool goesAway = options.unplugAfterChunks ||
                        std::any_of(options.replyFaults.begin(), options.replyFaults.end(),
                                    [](const UsbReplyFault& fault) { return fault.kind == UsbReplyFault::Kind::Gone; });
  if (goesAway && gadgetFolder_.empty()) {
    error = "cannot find the configfs gadget of " + node_ + " under " + kConfigfsGadgets +
            ", which going away (unbinding it) needs";
    return false;
  }
  stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stopFd_ < 0 || !OpenNode(error)) return false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void GadgetUsbDevice::Stop() {
  if (thread_.joinable()) {
    (void)!::eventfd_write(stopFd_, 1);
    thread_.join();
  }
  // A device that went away for good comes back for the next run, as a unit
  // plugged in again would.
  if (fd_ < 0 && !controller_.empty()) WriteText(fs::path(gadgetFolder_) / "UDC", controller_);
  CloseNode();
  if (stopFd_ >= 0) ::close(stopFd_);
  stopFd_ = -1;
}

bool GadgetUsbDevice::OpenNode(std::string& error) {
  fd_ = ::open(node_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    error = "cannot open the gadget " + node_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void GadgetUsbDevice::CloseNode() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void GadgetUsbDevice::Run() {
  for (;;) {
    std::vector<pollfd> waits{{stopFd_, POLLIN, 0}};
    if (fd_ >= 0) waits.push_back({fd_, POLLIN, 0});
    const int ready = ::poll(waits.data(), waits.size(), timetable_.PollTimeoutMs());
    if (ready < 0 && errno != EINTR) return;
    if (waits[0].revents) return;
    timetable_.SendDue([this](const auto& replies) { Send(replies); });
    if (timetable_.TakeDueReturn()) {
      Replug();
      continue;
    }
    if (waits.size() > 1 && waits[1].revents) Serve();
  }
}

void GadgetUsbDevice::Serve() {
  std::uint8_t report[kLargestReport];
  const ssize_t got = ::read(fd_, report, sizeof report);
  if (got < 0 && errno != EAGAIN && errno != EINTR) {
    // The gadget was unbound by someone else: nothing to read until it is
    // bound again, and the node keeps saying so; look again shortly.
    std::this_thread::sleep_for(kUnboundPause);
    return;
  }
  if (got <= 0) return;
  UsbDeviceResponse response = model_.Handle(std::span(report, static_cast<std::size_t>(got)));
  if (!response.unplug) {
    timetable_.Schedule(response, [this](const auto& replies) { Send(replies); });
    return;
  }
  Unplug();
  if (response.forGood) return;
  owed_ = std::move(response.replies);
  timetable_.ReturnAfter(model_.Options().replugAfter);
}

void GadgetUsbDevice::Send(const std::vector<UsbDevicePacket>& replies) {
  for (const UsbDevicePacket& reply : replies) {
    if (fd_ < 0) return;
    pollfd writable{fd_, POLLOUT, 0};
    if (::poll(&writable, 1, kWriteWaitMs) <= 0) continue;
    (void)!::write(fd_, reply.data(), reply.size());
  }
}

void GadgetUsbDevice::Unplug() {
  controller_ = ReadLine(fs::path(gadgetFolder_) / "UDC");
  CloseNode();
  timetable_.DropReplies();
  WriteText(fs::path(gadgetFolder_) / "UDC", "");
}

void GadgetUsbDevice::Replug() {
  WriteText(fs::path(gadgetFolder_) / "UDC", controller_);
  const auto end = std::chrono::steady_clock::now() + kNodeReturnWait;
  std::string error;
  while (!OpenNode(error) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(kNodeReturnPoll);
  if (fd_ < 0) return;
  controller_.clear();
  // The answer owed from before: sent as soon as the device is back, as the
  // real one does; whether the host gets it is the host's kernel's business.
  Send(owed_);
  owed_.clear();
}

}  // namespace corvane::devsim
