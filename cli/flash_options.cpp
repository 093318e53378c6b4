/*
 * Turns the command line into the run's options, or into the text of the first error met. Control
 * runs in two steps: the arguments are first read into a plain record with only their syntax
 * checked, then that record is checked for values and combinations and copied into the options.
 * Optional fields in the record keep an option that was not given apart from one given an empty
 * value, which the second step needs for its messages. The order of the checks decides which error
 * a user with several mistakes sees.
 */
#include "cli/flash_options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>
#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace corvane::cli {

// The adjacent literals join into one string. The baud rates in it are repeated in kRates and in
// the message for an unknown rate, so a new rate has to be entered in all three places.
const char kFlashUsage[] =
    "Usage: corvane-flash [--verbose|--quiet] [--record FILE] [--bootloader] --port NAME [--baud RATE] IMAGE\n"
    "  or:  corvane-flash [--verbose|--quiet] [--record FILE] [--bootloader] --usb IMAGE\n"
    "  or:  corvane-flash [--verbose|--quiet] [--report FILE [--station NAME]] [--bootloader] [--port NAME]... "
    "[--baud RATE] [--usb-device PATH]... [--usb-all] IMAGE\n"
    "  or:  corvane-flash --watch [--units N] [--retries N] [--report FILE [--station NAME]] [--bootloader] "
    "[--port NAME]... [--baud RATE] [--usb-device PATH]... [--usb-all] IMAGE\n"
    "  or:  corvane-flash --list\n"
    "  or:  corvane-flash --version\n"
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
    "                 and its SHA-256, start, end, result, the log and the reason,\n"
    "                 the device path, this program's version and a run id\n"
    "                 shared by the run's records (schema: corvane-report-2, see\n"
    "                 the README)\n"
    "  --station NAME  with --report: NAME (the station's host name, say) in\n"
    "                 each record; without it the records name no station\n"
    "  --watch        a production line's station: the run does not end when the\n"
    "                 units present are flashed. Each socket (a --port, a\n"
    "                 --usb-device, or with --usb-all each place a unit is\n"
    "                 plugged in) is flashed when a unit arrives there and armed\n"
    "                 again only once that unit has gone, until SIGINT or SIGTERM\n"
    "                 or --units. A serial port has no arrival: it is greeted\n"
    "                 ('1' at 9600 baud, nothing else) every second until a unit\n"
    "                 answers, and after the flash until it no longer does\n"
    "  --units N      with --watch: end once N units have been flashed (passed or\n"
    "                 failed), after the jobs still running\n"
    "  --retries N    flash a unit again from the start, up to N more times, when\n"
    "                 its job failed for a reason a second try may cure (no answer,\n"
    "                 an answer lost while the device was away, a block not taken\n"
    "                 past its resends); a refused image is never tried again.\n"
    "                 Each attempt is a record of the report\n"
    "  --list         show the serial ports and the USB devices that carry the\n"
    "                 device's ids, whether you may use them, and which program\n"
    "                 holds those in use\n"
    "  --help         this text\n"
    "  --version      the version and the commit it was built from\n"
    "\n"
    "--port and --usb-device may be repeated, and go with --usb-all: each target\n"
    "gets its own job at the same time, with the same log. With more than one\n"
    "target each line on standard output starts with \"[NAME] \", a summary line\n"
    "per target ends the run, and on a terminal standard error shows a progress\n"
    "line per target.\n"
    "\n"
    "With --watch each line on standard output starts with \"[NAME] \" (the\n"
    "socket's name: the port, the USB path, or with --usb-all the unit's port\n"
    "chain where the system gives one), and on a terminal standard error shows a\n"
    "row per socket (waiting, flashing with its percentage, passed, failed with\n"
    "the reason's first words) and a foot line: units passed and failed, units\n"
    "per hour, and the time since the start. A unit that passed and comes back\n"
    "with the same USB serial number (it rebooted) is not flashed again; a unit\n"
    "that failed is flashed again when it is plugged in again.\n"
    "\n"
    "On a terminal, control bytes in the device's texts are shown as \\xNN.\n"
    "Ctrl-C (SIGINT) or SIGTERM stops the job at its next step, as an abort:\n"
    "the log ends with \"Error: Updating abort!!!\", the port or USB device is\n"
    "released, and standard error says what the device was left with.\n"
    "\n"
    "Exit status: 0 when the device took the whole image (\"Update Success.\"),\n"
    "every device when there are several, every unit flashed with --watch; 1\n"
    "when an upgrade failed (or --report's FILE did not take a record), 2 for a\n"
    "usage error, 130 (SIGINT) or 143 (SIGTERM) when a signal stopped it.\n";

const char kTryHelp[] = "Try 'corvane-flash --help' for the options.\n";

namespace {

// Kept as text because the argument is compared as typed: "09600" or "+9600" is refused although
// it would convert to a listed rate.
constexpr std::array<std::string_view, 5> kRates = {"9600", "19200", "38400", "57600", "115200"};

// Bounds a count from the command line is held to.
constexpr int kMaxRetries = 100;
// Seven digits, the longest text Count accepts. A higher bound with eight digits would also need
// the length test in Count raised, or its top values would be refused.
constexpr int kMaxUnits = 1000000;

// A count in decimal digits alone, within [low, high]; none otherwise.
std::optional<int> Count(const std::string& text, int low, int high) {
  // Seven digits at most keep the value at or below 9999999, so std::stoi below cannot throw or
  // overflow. Signs and spaces fail the digit test. Leading zeros use up length: "0000005" is 5,
  // while "00000005" is refused.
  if (text.empty() || text.size() > 7 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const int value = std::stoi(text);
  if (value < low || value > high) return std::nullopt;
  return value;
}

// Arguments go through the parser as Latin-1, one character per byte, so a
// path comes back with exactly the bytes it was given, whatever its encoding.
QString FromBytes(const char* text) { return QString::fromLatin1(text); }
// The way back from FromBytes: the UTF-8 bytes C3 A9 go in as two characters and come out as the
// same two bytes. A character above U+00FF has no Latin-1 byte and would be lost, so paths must
// have come in through FromBytes.
std::string ToBytes(const QString& text) { return text.toLatin1().toStdString(); }

// What the command line gave, before anything is checked but its syntax.
struct GivenArguments {
  // Lets --version and --list insist on standing alone: with either of them, a count other than 1
  // means something else was typed too.
  int count = 0;  // without the program name
  bool help = false;
  bool version = false;
  bool list = false;
  bool verbose = false;
  bool quiet = false;
  bool bootLoader = false;
  bool usb = false;
  bool usbAll = false;
  // In command-line order with repeats kept, since CheckArguments is what reports a name given
  // twice.
  std::vector<std::string> ports;
  std::vector<std::string> usbDevices;
  // Unset means the option was absent; an empty string means it was given with an empty value, as
  // in --record "". CheckArguments answers the two differently.
  std::optional<std::string> baud;
  std::optional<std::string> record;
  std::optional<std::string> report;
  std::optional<std::string> station;
  bool watch = false;
  std::optional<std::string> retries;
  std::optional<std::string> units;
  // A list although a run takes one image, so that a second one can be reported instead of
  // silently dropped.
  std::vector<std::string> images;
};

// Reads the arguments as the parser sees them: a usage error only for an
// unknown option or one without its value.
Result<GivenArguments> ReadArguments(int argc, const char* const* argv) {
  QCommandLineParser parser;
  // By default Qt reads -port as the short options p, o, r and t; in this mode it is the same as
  // --port.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help(QStringList{"h", "help"});
  const QCommandLineOption version("version");
  const QCommandLineOption list("list");
  const QCommandLineOption verbose("verbose");
  const QCommandLineOption quiet("quiet");
  const QCommandLineOption bootLoader("bootloader");
  const QCommandLineOption usb("usb");
  // The third argument, the value's name, is what makes an option take a value; those declared
  // without it are plain switches.
  const QCommandLineOption port("port", {}, "NAME");
  const QCommandLineOption baud("baud", {}, "RATE");
  const QCommandLineOption record("record", {}, "FILE");
  const QCommandLineOption usbDevice("usb-device", {}, "PATH");
  const QCommandLineOption usbAll("usb-all");
  const QCommandLineOption report("report", {}, "FILE");
  const QCommandLineOption station("station", {}, "NAME");
  const QCommandLineOption watch("watch");
  const QCommandLineOption retries("retries", {}, "N");
  const QCommandLineOption units("units", {}, "N");
  parser.addOptions({help, version, list, verbose, quiet, bootLoader, usb, port, baud, record, usbDevice, usbAll,
                     report, station, watch, retries, units});
  // This only describes the argument for Qt's own help text. The parser does not enforce that an
  // image is present or single; CheckArguments does.
  parser.addPositionalArgument("IMAGE", {});

  // QCommandLineParser skips the first entry as the program's name, and argv comes here without
  // one, so a name is put in front; otherwise the first real argument would be lost.
  QStringList arguments{"corvane-flash"};
  for (int i = 0; i < argc; ++i) arguments << FromBytes(argv[i]);
  // An option that takes a value needs one after it.
  if (argc > 0 && (arguments.last() == "--port" || arguments.last() == "--baud" || arguments.last() == "--record" ||
                   arguments.last() == "--usb-device" || arguments.last() == "--report" ||
                   arguments.last() == "--station" || arguments.last() == "--retries" ||
                   arguments.last() == "--units"))
    return Failed{ToBytes(arguments.last()) + " needs a value"};
  // parse() reports failure to the caller, where process() would print a message and end the
  // program itself.
  if (!parser.parse(arguments)) {
    const QStringList unknown = parser.unknownOptionNames();
    // An unknown option is named first. Without one the parser's own text is used, for example
    // when a switch is given a value, as in --usb=1.
    return Failed{unknown.isEmpty() ? ToBytes(parser.errorText()) : "unknown option --" + ToBytes(unknown.first())};
  }
  // Asks isSet first because value() returns an empty string for an absent option too. For a
  // repeated option Qt gives the last value: --baud 9600 --baud 19200 yields "19200".
  const auto value = [&](const QCommandLineOption& option) -> std::optional<std::string> {
    if (!parser.isSet(option)) return std::nullopt;
    return ToBytes(parser.value(option));
  };
  GivenArguments given;
  given.count = argc;
  given.help = parser.isSet(help);
  given.version = parser.isSet(version);
  given.list = parser.isSet(list);
  given.verbose = parser.isSet(verbose);
  given.quiet = parser.isSet(quiet);
  given.bootLoader = parser.isSet(bootLoader);
  given.usb = parser.isSet(usb);
  given.usbAll = parser.isSet(usbAll);
  // values() keeps each occurrence, unlike value(), which is how one run gets several targets.
  for (const QString& name : parser.values(port)) given.ports.push_back(ToBytes(name));
  for (const QString& path : parser.values(usbDevice)) given.usbDevices.push_back(ToBytes(path));
  given.baud = value(baud);
  given.record = value(record);
  given.report = value(report);
  given.station = value(station);
  given.watch = parser.isSet(watch);
  given.retries = value(retries);
  given.units = value(units);
  for (const QString& image : parser.positionalArguments()) given.images.push_back(ToBytes(image));
  return given;
}

// Checks that the arguments go together, in the order a reader of the usage
// text would, and makes them the run's options.
Result<FlashOptions> CheckArguments(const GivenArguments& given) {
  FlashOptions options;
  // Help wins over whatever the checks below would refuse, such as a bad rate beside it. An
  // unknown option still comes first, since ReadArguments has failed by then.
  if (given.help) {
    options.help = true;
    return options;
  }
  if (given.version) {
    // `--version --quiet` counts 2 and is refused, and so is --version written twice.
    if (given.count != 1) return Failed{"--version takes no other argument"};
    options.version = true;
    return options;
  }
  options.list = given.list;
  options.verbose = given.verbose;
  options.quiet = given.quiet;
  options.bootLoader = given.bootLoader;
  options.usb = given.usb;
  options.ports = given.ports;
  options.usbDevices = given.usbDevices;
  options.usbAll = given.usbAll;
  const bool portGiven = !given.ports.empty();
  if (given.baud) {
    if (std::find(kRates.begin(), kRates.end(), *given.baud) == kRates.end())
      return Failed{"unknown baud rate " + *given.baud + " (use 9600, 19200, 38400, 57600 or 115200)"};
    // Cannot throw: the text has just been found among the five rates.
    options.baudRate = std::stoi(*given.baud);
  }
  if (given.images.size() > 1) return Failed{"only one IMAGE may be given"};
  if (!given.images.empty()) options.imagePath = given.images.front();
  if (given.record) {
    // An empty path in the options stands for "not recording" in the checks further down, so an
    // empty name has to be refused here or it would pass as if --record were absent.
    if (given.record->empty()) return Failed{"--record needs a file name"};
    options.recordPath = *given.record;
  }
  if (given.report) {
    if (given.report->empty()) return Failed{"--report needs a file name"};
    options.reportPath = *given.report;
  }
  if (given.station) {
    if (given.station->empty()) return Failed{"--station needs a name"};
    // Looks at what was given, not at the options, and comes after the test for an empty name, so
    // --station "" alone is told that it needs a name.
    if (!given.report) return Failed{"--station goes with --report"};
    options.station = *given.station;
  }

  if (given.retries) {
    // Zero is a valid count here, unlike for --units, and --retries does not depend on --watch.
    const std::optional<int> count = Count(*given.retries, 0, kMaxRetries);
    if (!count) return Failed{"--retries takes 0 to " + std::to_string(kMaxRetries)};
    options.retries = *count;
  }
  options.watch = given.watch;
  if (given.units) {
    // The range is tested before the tie to --watch, so `--units 0` without --watch is told about
    // the range. The lower bound of 1 also keeps the cast to unsigned below from meeting a
    // negative number.
    const std::optional<int> count = Count(*given.units, 1, kMaxUnits);
    if (!count) return Failed{"--units takes 1 to " + std::to_string(kMaxUnits)};
    if (!given.watch) return Failed{"--units goes with --watch"};
    options.units = static_cast<unsigned>(*count);
  }

  // Returns before the tests for a target and an image, which a listing does not need. The value
  // checks above have already run, so `--list --baud 1` complains of the rate and not of the extra
  // argument.
  if (options.list) {
    if (given.count != 1) return Failed{"--list takes no other argument"};
    return options;
  }
  if (options.verbose && options.quiet) return Failed{"--verbose and --quiet cannot go together"};
  // True when USB targets are picked by path or all taken, as opposed to --usb, which takes the
  // first device. The two ways exclude each other below.
  const bool namedUsb = !options.usbDevices.empty() || options.usbAll;
  if (options.watch && options.usb)
    return Failed{"--watch takes its sockets from --port, --usb-device or --usb-all, not --usb"};
  if (options.watch && !options.recordPath.empty()) return Failed{"--record takes one job, not --watch"};
  if (options.usb && (portGiven || given.baud)) return Failed{"--usb takes no --port or --baud"};
  if (options.usb && namedUsb)
    return Failed{"--usb takes the first device; name devices with --usb-device or --usb-all instead"};
  // A rate needs at least one serial target: `--usb-all --baud 9600` is refused, while adding
  // --port COM1 to it makes it valid.
  if (given.baud && !portGiven) return Failed{"--baud goes with --port"};
  if (options.usbAll && !options.usbDevices.empty())
    return Failed{"--usb-all takes every device already; leave out --usb-device"};
  // From here on there is at least one target: --usb, USB devices by path or as a whole, or a
  // port.
  if (!options.usb && !namedUsb && !portGiven) return Failed{"--port NAME is required"};
  // Each name is searched for only among those before it, so it cannot match itself, and find
  // returns begin + i when there is no earlier copy. With COM1, COM2, COM1 the third finds
  // position 0, not 2, and is refused. Names are compared as typed, without resolving them to
  // devices.
  for (std::size_t i = 0; i < options.ports.size(); ++i) {
    if (options.ports[i].empty()) return Failed{"--port NAME is required"};
    if (std::find(options.ports.begin(), options.ports.begin() + i, options.ports[i]) != options.ports.begin() + i)
      return Failed{"--port " + options.ports[i] + " is given twice"};
  }
  // The same search as for the ports, run after it, so a mistake in a port name is reported before
  // one in a USB path.
  for (std::size_t i = 0; i < options.usbDevices.size(); ++i) {
    if (options.usbDevices[i].empty()) return Failed{"--usb-device needs a path"};
    if (std::find(options.usbDevices.begin(), options.usbDevices.begin() + i, options.usbDevices[i]) !=
        options.usbDevices.begin() + i)
      return Failed{"--usb-device " + options.usbDevices[i] + " is given twice"};
  }
  // --usb-all is refused outright because the number of devices it will find is not known yet.
  // With --usb both lists are empty, the sum is 0 and recording is allowed.
  if (!options.recordPath.empty() && (options.ports.size() + options.usbDevices.size() > 1 || options.usbAll))
    return Failed{"--record takes one target"};
  // Catches both a missing image and one given as an empty argument. It comes last, so problems
  // with the targets are told first.
  if (options.imagePath.empty()) return Failed{"no IMAGE given"};
  return options;
}

}  // namespace

// Expects argc and argv without the program's name. A failure from reading is passed on with its
// text unchanged, and the combinations are then not checked.
Result<FlashOptions> ParseFlashOptions(int argc, const char* const* argv) {
  Result<GivenArguments> given = ReadArguments(argc, argv);
  if (!given) return Failed{given.failure()};
  return CheckArguments(given.value());
}

}  // namespace corvane::cli
