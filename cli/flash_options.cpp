#include "cli/flash_options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>
#include <algorithm>
#include <array>
#include <string_view>

namespace corvane::cli {

const char kFlashUsage[] =
    "Usage: corvane-flash [--verbose|--quiet] [--record FILE] [--bootloader] --port NAME [--baud RATE] IMAGE\n"
    "  or:  corvane-flash [--verbose|--quiet] [--record FILE] [--bootloader] --usb IMAGE\n"
    "  or:  corvane-flash [--verbose|--quiet] [--report FILE] [--bootloader] [--port NAME]... [--baud RATE] "
    "[--usb-device PATH]... [--usb-all] IMAGE\n"
    "  or:  corvane-flash --list\n"
    "\n"
    "Flashes IMAGE into the device through its boot loader, over RS232 or USB.\n"
    "The log goes to standard output, byte for byte as the windows show it.\n"
    "Standard error says why a flash failed and what to do, and warns of what\n"
    "the user should know (an empty image); on a terminal it also shows a\n"
    "progress line, which says what the job waits for when the device is late.\n"
    "\n"
    "  --port NAME    COMn: the port map's link $XDG_CONFIG_HOME/corvane/ports/COMn\n"
    "                 (default ~/.config/corvane/ports/COMn) when there is one,\n"
    "                 else /dev/ttyS<n-1> (COM1 is /dev/ttyS0); a name that starts\n"
    "                 with / is a device path, taken as it is (/dev/ttyUSB0); any\n"
    "                 other name is the device under /dev/ (pts/3 is /dev/pts/3)\n"
    "  --baud RATE    9600 (default), 19200, 38400, 57600 or 115200\n"
    "  --usb          over USB: the device's HID interface (vendor 0x8865, product\n"
    "                 0x8856, release 0x0200); with CORVANE_HID_BUS=DIR set, the\n"
    "                 one on the virtual HID bus in folder DIR\n"
    "  --usb-device PATH  over USB to the device at PATH (a hidraw node, or a socket\n"
    "                 on the virtual HID bus), which must carry the ids above\n"
    "  --usb-all      over USB to every device with the ids above present at the\n"
    "                 start\n"
    "  --bootloader   the image is a boot loader, not an application\n"
    "  --verbose      also each step's details and every wait on the device\n"
    "  --quiet        nothing on standard error, not even the progress line (the\n"
    "                 exit status still tells)\n"
    "  --record FILE  write the run's whole exchange with the device into FILE,\n"
    "                 a field trace that corvane-devsim replay plays back\n"
    "  --report FILE  append one JSON Lines record per target to FILE: the image\n"
    "                 and its SHA-256, start, end, result, the log and the reason\n"
    "                 (schema: corvane-report-1, see the README)\n"
    "  --list         show the serial ports and the USB devices that carry the\n"
    "                 device's ids, whether you may use them, and which program\n"
    "                 holds those in use\n"
    "  --help         this text\n"
    "\n"
    "--port and --usb-device may be repeated, and go with --usb-all: each target\n"
    "gets its own job at the same time, with the same log. With more than one\n"
    "target each line on standard output starts with \"[NAME] \", a summary line\n"
    "per target ends the run, and on a terminal standard error shows a progress\n"
    "line per target.\n"
    "\n"
    "On a terminal, control bytes in the device's texts are shown as \\xNN.\n"
    "Ctrl-C (SIGINT) or SIGTERM stops the job at its next step, as an abort:\n"
    "the log ends with \"Error: Updating abort!!!\", the port or USB device is\n"
    "released, and standard error says what the device was left with.\n"
    "\n"
    "Exit status: 0 when the device took the whole image (\"Update Success.\"),\n"
    "every device when there are several, 1 when an upgrade failed (or --report's\n"
    "FILE did not take a record), 2 for a usage error, 130 (SIGINT) or 143\n"
    "(SIGTERM) when a signal stopped it.\n";

const char kTryHelp[] = "Try 'corvane-flash --help' for the options.\n";

namespace {

constexpr std::array<std::string_view, 5> kRates = {"9600", "19200", "38400", "57600", "115200"};

// Arguments go through the parser as Latin-1, one character per byte, so a
// path comes back with exactly the bytes it was given, whatever its encoding.
QString FromBytes(const char* text) { return QString::fromLatin1(text); }
std::string ToBytes(const QString& text) { return text.toLatin1().toStdString(); }

}  // namespace

bool ParseFlashOptions(int argc, const char* const* argv, FlashOptions& options, std::string& error) {
  QCommandLineParser parser;
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help(QStringList{"h", "help"});
  const QCommandLineOption list("list");
  const QCommandLineOption verbose("verbose");
  const QCommandLineOption quiet("quiet");
  const QCommandLineOption bootLoader("bootloader");
  const QCommandLineOption usb("usb");
  const QCommandLineOption port("port", {}, "NAME");
  const QCommandLineOption baud("baud", {}, "RATE");
  const QCommandLineOption record("record", {}, "FILE");
  const QCommandLineOption usbDevice("usb-device", {}, "PATH");
  const QCommandLineOption usbAll("usb-all");
  const QCommandLineOption report("report", {}, "FILE");
  parser.addOptions({help, list, verbose, quiet, bootLoader, usb, port, baud, record, usbDevice, usbAll, report});
  parser.addPositionalArgument("IMAGE", {});

  QStringList arguments{"corvane-flash"};
  for (int i = 0; i < argc; ++i) arguments << FromBytes(argv[i]);
  // An option that takes a value needs one after it.
  if (argc > 0 && (arguments.last() == "--port" || arguments.last() == "--baud" || arguments.last() == "--record" ||
                   arguments.last() == "--usb-device" || arguments.last() == "--report")) {
    error = ToBytes(arguments.last()) + " needs a value";
    return false;
  }
  if (!parser.parse(arguments)) {
    const QStringList unknown = parser.unknownOptionNames();
    error = unknown.isEmpty() ? ToBytes(parser.errorText()) : "unknown option --" + ToBytes(unknown.first());
    return false;
  }
  if (parser.isSet(help)) {
    options.help = true;
    return true;
  }
  options.list = parser.isSet(list);
  options.verbose = parser.isSet(verbose);
  options.quiet = parser.isSet(quiet);
  options.bootLoader = parser.isSet(bootLoader);
  options.usb = parser.isSet(usb);
  const bool portGiven = parser.isSet(port);
  const bool baudGiven = parser.isSet(baud);
  for (const QString& name : parser.values(port)) options.ports.push_back(ToBytes(name));
  for (const QString& path : parser.values(usbDevice)) options.usbDevices.push_back(ToBytes(path));
  options.usbAll = parser.isSet(usbAll);
  if (portGiven) options.portName = options.ports.front();
  if (baudGiven) {
    options.baudRate = ToBytes(parser.value(baud));
    if (std::find(kRates.begin(), kRates.end(), options.baudRate) == kRates.end()) {
      error = "unknown baud rate " + options.baudRate + " (use 9600, 19200, 38400, 57600 or 115200)";
      return false;
    }
  }
  const QStringList images = parser.positionalArguments();
  if (images.size() > 1) {
    error = "only one IMAGE may be given";
    return false;
  }
  if (!images.isEmpty()) options.imagePath = ToBytes(images.first());
  if (parser.isSet(record)) {
    options.recordPath = ToBytes(parser.value(record));
    if (options.recordPath.empty()) {
      error = "--record needs a file name";
      return false;
    }
  }

  if (parser.isSet(report)) {
    options.reportPath = ToBytes(parser.value(report));
    if (options.reportPath.empty()) {
      error = "--report needs a file name";
      return false;
    }
  }

  if (options.list) {
    if (argc != 1) {
      error = "--list takes no other argument";
      return false;
    }
    return true;
  }
  if (options.verbose && options.quiet) {
    error = "--verbose and --quiet cannot go together";
    return false;
  }
  const bool namedUsb = !options.usbDevices.empty() || options.usbAll;
  if (options.usb && (portGiven || baudGiven)) {
    error = "--usb takes no --port or --baud";
    return false;
  }
  if (options.usb && namedUsb) {
    error = "--usb takes the first device; name devices with --usb-device or --usb-all instead";
    return false;
  }
  if (baudGiven && !portGiven) {
    error = "--baud goes with --port";
    return false;
  }
  if (options.usbAll && !options.usbDevices.empty()) {
    error = "--usb-all takes every device already; leave out --usb-device";
    return false;
  }
  if (!options.usb && !namedUsb && !portGiven) {
    error = "--port NAME is required";
    return false;
  }
  for (std::size_t i = 0; i < options.ports.size(); ++i) {
    if (options.ports[i].empty()) {
      error = "--port NAME is required";
      return false;
    }
    if (std::find(options.ports.begin(), options.ports.begin() + i, options.ports[i]) != options.ports.begin() + i) {
      error = "--port " + options.ports[i] + " is given twice";
      return false;
    }
  }
  for (std::size_t i = 0; i < options.usbDevices.size(); ++i) {
    if (options.usbDevices[i].empty()) {
      error = "--usb-device needs a path";
      return false;
    }
    if (std::find(options.usbDevices.begin(), options.usbDevices.begin() + i, options.usbDevices[i]) !=
        options.usbDevices.begin() + i) {
      error = "--usb-device " + options.usbDevices[i] + " is given twice";
      return false;
    }
  }
  if (!options.recordPath.empty() && (options.ports.size() + options.usbDevices.size() > 1 || options.usbAll)) {
    error = "--record takes one target";
    return false;
  }
  if (options.imagePath.empty()) {
    error = "no IMAGE given";
    return false;
  }
  return true;
}

}  // namespace corvane::cli
