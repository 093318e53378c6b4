// corvane-devsim: a simulated device for trying the tool without hardware.
#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "serial/port_names.h"
#include "tools/devsim/serial_device_sim.h"
#include "tools/devsim/usb_virtual_device.h"

namespace {

namespace fs = std::filesystem;
using corvane::devsim::ReplyOverride;
using corvane::devsim::SerialDeviceOptions;
using corvane::devsim::SerialDeviceSim;

// How often the program looks for a stop signal or its last image: a stop
// is seen within this, unnoticeable at a terminal.
constexpr std::chrono::milliseconds kStopPollInterval{20};

volatile std::sig_atomic_t stopRequested = 0;
void RequestStop(int) { stopRequested = 1; }

const char kSerialUsage[] =
    "usage: corvane-devsim serial [options]\n"
    "\n"
    "Runs a simulated device on a new pseudo-terminal and prints its path.\n"
    "\n"
    "  --link COMn             also make COMn in the per-user port map point at it\n"
    "  --save FILE             write each image received whole to FILE\n"
    "  --pace                  take real line time for every byte (default)\n"
    "  --no-pace               answer at once\n"
    "  --exit-after-image      stop once one image has been received whole\n"
    "  --version-text TEXT     the boot loader's version text\n"
    "  --app-version-text TEXT the version text sent after the echo of '8'\n"
    "Faults (BYTE is one character, 0xNN, or 'none' for silence):\n"
    "  --reply-hello BYTE      answer '1' with BYTE instead of '2'\n"
    "  --reply-echo BYTE       answer '9'/'8' with BYTE instead of the echo\n"
    "  --reply-size BYTE       answer the size word with BYTE instead of '7'\n"
    "  --nak K[,K...]          refuse frames K (from 1) on their first send\n"
    "  --nak-sends N           ... and on their next N-1 sends as well\n"
    "  --corrupt K[,K...]      accept frames K but damage their 'G' on the way back\n"
    "  --duplicate K[,K...]    send every answer to frames K twice\n"
    "  --silent-after K        stop answering after K accepted frames\n"
    "  --any-rate              answer whatever line rate the host uses\n";

bool ParseByte(const std::string& text, ReplyOverride& out) {
  if (text == "none") {
    out = std::optional<std::uint8_t>();
  } else if (text.size() == 1) {
    out = std::optional<std::uint8_t>(static_cast<std::uint8_t>(text[0]));
  } else if (text.size() > 2 && text.rfind("0x", 0) == 0) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str() + 2, &end, 16);
    if (*end || value > 0xFF) return false;
    out = std::optional<std::uint8_t>(static_cast<std::uint8_t>(value));
  } else {
    return false;
  }
  return true;
}

bool ParseNumbers(const std::string& text, std::set<std::uint32_t>& out) {
  std::stringstream stream(text);
  std::string item;
  while (std::getline(stream, item, ',')) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(item.c_str(), &end, 10);
    if (item.empty() || *end || value == 0) return false;
    out.insert(static_cast<std::uint32_t>(value));
  }
  return !out.empty();
}

int Fail(const std::string& message, const char* usage) {
  std::cerr << "corvane-devsim: " << message << "\n\n" << usage;
  return 2;
}

// COMn in the per-user port map, pointing at `target`. An existing entry that
// is not a link is left alone.
bool LinkPort(const std::string& name, const std::string& target, std::string& error) {
  const fs::path folder = corvane::PortMapFolder();
  const fs::path link = folder / name;
  std::error_code code;
  fs::create_directories(folder, code);
  if (fs::exists(fs::symlink_status(link, code)) && !fs::is_symlink(fs::symlink_status(link, code))) {
    error = link.string() + " exists and is not a link";
    return false;
  }
  fs::remove(link, code);
  fs::create_symlink(target, link, code);
  if (code) {
    error = "cannot create " + link.string() + ": " + code.message();
    return false;
  }
  return true;
}

int RunSerial(const std::vector<std::string>& args) {
  SerialDeviceOptions options;
  options.paceAtLineRate = true;
  options.recordWire = false;
  std::string linkName;
  bool exitAfterImage = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    std::string text;
    if (arg == "--help" || arg == "-h") {
      std::cout << kSerialUsage;
      return 0;
    } else if (arg == "--pace") {
      options.paceAtLineRate = true;
    } else if (arg == "--no-pace") {
      options.paceAtLineRate = false;
    } else if (arg == "--any-rate") {
      options.checkLineRate = false;
    } else if (arg == "--exit-after-image") {
      exitAfterImage = true;
    } else if (arg == "--link" && value(linkName)) {
      if (linkName.rfind("COM", 0) != 0 || linkName.size() < 4 ||
          linkName.find_first_not_of("0123456789", 3) != std::string::npos)
        return Fail("--link takes a name COM1, COM2, ...", kSerialUsage);
    } else if (arg == "--save" && value(options.saveImagePath)) {
    } else if (arg == "--version-text" && value(options.bootLoaderVersion)) {
    } else if (arg == "--app-version-text" && value(options.applicationVersion)) {
    } else if (arg == "--reply-hello" && value(text)) {
      if (!ParseByte(text, options.replyToHello)) return Fail("bad byte: " + text, kSerialUsage);
    } else if (arg == "--reply-echo" && value(text)) {
      if (!ParseByte(text, options.replyToEcho)) return Fail("bad byte: " + text, kSerialUsage);
    } else if (arg == "--reply-size" && value(text)) {
      if (!ParseByte(text, options.replyToSize)) return Fail("bad byte: " + text, kSerialUsage);
    } else if (arg == "--nak" && value(text)) {
      if (!ParseNumbers(text, options.nakFrames)) return Fail("bad frame list: " + text, kSerialUsage);
    } else if (arg == "--corrupt" && value(text)) {
      if (!ParseNumbers(text, options.corruptFrames)) return Fail("bad frame list: " + text, kSerialUsage);
    } else if (arg == "--duplicate" && value(text)) {
      if (!ParseNumbers(text, options.duplicateFrames)) return Fail("bad frame list: " + text, kSerialUsage);
    } else if (arg == "--nak-sends" && value(text)) {
      std::set<std::uint32_t> one;
      if (!ParseNumbers(text, one) || one.size() != 1) return Fail("bad count: " + text, kSerialUsage);
      options.naksPerFrame = static_cast<int>(std::min<std::uint32_t>(*one.begin(), INT_MAX));
    } else if (arg == "--silent-after" && value(text)) {
      std::set<std::uint32_t> one;
      if (!ParseNumbers(text, one) || one.size() != 1) return Fail("bad count: " + text, kSerialUsage);
      options.silentAfterFrames = *one.begin();
    } else {
      return Fail("unknown or incomplete option: " + arg, kSerialUsage);
    }
  }

  SerialDeviceSim device(options);
  if (!device.Start()) {
    std::cerr << "corvane-devsim: cannot open a pseudo-terminal: " << std::strerror(errno) << "\n";
    return 1;
  }
  std::cout << device.SlavePath() << std::endl;
  if (!linkName.empty()) {
    std::string error;
    if (!LinkPort(linkName, device.SlavePath(), error)) {
      std::cerr << "corvane-devsim: " << error << "\n";
      return 1;
    }
    std::cerr << "corvane-devsim: " << linkName << " -> " << device.SlavePath() << "\n";
  }
  std::signal(SIGINT, RequestStop);
  std::signal(SIGTERM, RequestStop);
  while (!stopRequested && !(exitAfterImage && device.CompletedImages() > 0))
    std::this_thread::sleep_for(kStopPollInterval);
  device.Stop();
  if (!linkName.empty()) {
    const fs::path link = fs::path(corvane::PortMapFolder()) / linkName;
    std::error_code code;
    if (fs::read_symlink(link, code) == device.SlavePath()) fs::remove(link, code);
  }
  return 0;
}

const char kUsbUsage[] =
    "usage: corvane-devsim usb --bus DIR [options]\n"
    "\n"
    "Runs a simulated device on the virtual HID bus in folder DIR (created if\n"
    "missing) and prints its device path. Point the tool at the same folder\n"
    "with CORVANE_HID_BUS=DIR.\n"
    "\n"
    "  --name NAME                the socket's name in DIR (default corvane-vx300)\n"
    "  --save FILE                write each image received whole to FILE\n"
    "                             (block count x 256 bytes)\n"
    "  --exit-after-image         stop once one image has been received whole\n"
    "  --version-text TEXT        the boot loader's version text (at most 30 bytes sent)\n"
    "  --release 0xNNNN           the release number it reports (default 0x0200)\n"
    "Faults:\n"
    "  --reject-size              answer the size report with \"8\"\n"
    "  --abort-at-chunk K         answer chunk K (from 1) with \"8\"\n"
    "  --extra-version-replies N  send N version reports before each \"2\"\n"
    "  --version-count N          report N as the version length (e.g. above 30)\n"
    "  --silent                   never answer\n"
    "  --silent-after-chunks K    answer K chunks, then nothing\n"
    "  --unplug-after-chunks K    go away on receiving chunk K, its answer owed\n"
    "  --replug-after MS          come back MS ms later under the same path and\n"
    "                             give the owed answer (default: stay away)\n";

bool ParseCount(const std::string& text, std::uint32_t& out, unsigned long max = 0xFFFFFFFFul) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 0);
  if (text.empty() || *end || text[0] == '-' || value > max) return false;
  out = static_cast<std::uint32_t>(value);
  return true;
}

int RunUsb(const std::vector<std::string>& args) {
  corvane::devsim::UsbDeviceOptions options;
  std::string folder;
  std::string name = "corvane-vx300";
  bool exitAfterImage = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    std::string text;
    std::uint32_t number = 0;
    auto count = [&](unsigned long max = 0xFFFFFFFFul) { return value(text) && ParseCount(text, number, max); };
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsbUsage;
      return 0;
    } else if (arg == "--exit-after-image") {
      exitAfterImage = true;
    } else if (arg == "--reject-size") {
      options.rejectSize = true;
    } else if (arg == "--silent") {
      options.silent = true;
    } else if (arg == "--bus" && value(folder)) {
    } else if (arg == "--name" && value(name)) {
      if (name.empty() || name.find('/') != std::string::npos || name[0] == '.')
        return Fail("--name takes a plain file name", kUsbUsage);
    } else if (arg == "--save" && value(options.saveImagePath)) {
    } else if (arg == "--version-text" && value(options.versionText)) {
    } else if (arg == "--release") {
      if (!count(0xFFFF)) return Fail("bad release number: " + text, kUsbUsage);
      options.attributes.versionNumber = static_cast<std::uint16_t>(number);
    } else if (arg == "--version-count") {
      if (!count(0xFF)) return Fail("bad count: " + text, kUsbUsage);
      options.versionCount = static_cast<std::uint8_t>(number);
    } else if (arg == "--extra-version-replies") {
      if (!count(1000)) return Fail("bad count: " + text, kUsbUsage);
      options.extraVersionReplies = static_cast<int>(number);
    } else if (arg == "--abort-at-chunk" || arg == "--silent-after-chunks" || arg == "--unplug-after-chunks") {
      if (!count() || (number == 0 && arg != "--silent-after-chunks"))
        return Fail("bad chunk number: " + text, kUsbUsage);
      auto& target = arg == "--abort-at-chunk"        ? options.abortAtChunk
                     : arg == "--silent-after-chunks" ? options.silentAfterChunks
                                                      : options.unplugAfterChunks;
      target = number;
    } else if (arg == "--replug-after") {
      if (!count()) return Fail("bad time: " + text, kUsbUsage);
      options.replugAfter = std::chrono::milliseconds(number);
    } else {
      return Fail("unknown or incomplete option: " + arg, kUsbUsage);
    }
  }
  if (folder.empty()) return Fail("--bus DIR is required", kUsbUsage);

  corvane::devsim::VirtualUsbDevice device(folder, name, options);
  std::string error;
  if (!device.Start(error)) {
    std::cerr << "corvane-devsim: " << error << "\n";
    return 1;
  }
  std::cout << device.Path() << std::endl;
  std::signal(SIGINT, RequestStop);
  std::signal(SIGTERM, RequestStop);
  while (!stopRequested && !(exitAfterImage && device.Model().CompletedImages() > 0))
    std::this_thread::sleep_for(kStopPollInterval);
  // Stopping lets the reply in hand go out before the socket is removed.
  device.Stop();
  return 0;
}

const char kUsage[] =
    "usage: corvane-devsim serial [options]   (see corvane-devsim serial --help)\n"
    "       corvane-devsim usb --bus DIR [options]   (see corvane-devsim usb --help)\n";

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::map<std::string, std::function<int(const std::vector<std::string>&)>> links = {
      {"serial", RunSerial},
      {"usb", RunUsb},
  };
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::cout << kUsage;
    return args.empty() ? 2 : 0;
  }
  const auto link = links.find(args[0]);
  if (link == links.end()) return Fail("unknown link: " + args[0], kUsage);
  return link->second({args.begin() + 1, args.end()});
}
