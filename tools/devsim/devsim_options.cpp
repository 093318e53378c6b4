/*
 * Turns the argument lists of the serial, usb and replay commands into option structures, and
 * builds their help texts from the same option tables that drive the parsing. Serial and USB
 * arguments go through ParseInOrder, which hands options one by one, in the order typed, to a
 * lambda that stores them; rules that span several options are checked after that, when the order
 * no longer matters. Replay has no order-dependent options and asks the Qt parser directly. The
 * command-line parsers reset their result first, return false with a text in `error` on bad input,
 * and return true with `help` set for a help request, so a caller has to look at `help` before it
 * uses the rest. The numbered path and port helpers derive the names for device K of a
 * multi-device run.
 */
#include "tools/devsim/devsim_options.h"

#include <QCommandLineParser>
#include <QStringList>
#include <algorithm>
#include <climits>
#include <filesystem>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>

namespace corvane::devsim {

namespace {

// One row of an option table, used both to set up the Qt parser and to print the help. An option
// that takes a value should have a single spelling: ParseInOrder counts used values per spelling,
// while Qt lists the values of all spellings of an option together.
struct OptionSpec {
  // Spellings without their dashes; a one-letter name is typed with a single dash.
  QStringList names;
  const char* valueName;  // nullptr: a switch
  const char* description;
};

// Defined ahead of the tables because they copy it while they are initialized, and within one
// source file that happens in order of definition.
const OptionSpec kHelpOption = {{"h", "help"}, nullptr, "show this text"};

// A row only makes an option known to the parser and to the help. Its effect comes from the branch
// for the same name in ParseSerialCommandLine; a row without a branch would be accepted and then
// silently ignored, since the handler ends in `return true`.
const std::vector<OptionSpec> kSerialOptions = {
    kHelpOption,
    {{"link"},
     "COMn",
     "also make COMn in the per-user port map point at the device (removed again on exit); refused while another "
     "simulator holds COMn, or when COMn is a link of your own to a device"},
    {{"save"}, "FILE", "write each image received whole to FILE (whole blocks)"},
    {{"count"},
     "N",
     "run N devices (1 to 64), each on a pseudo-terminal of its own, their paths one a line; with --save FILE, "
     "device K saves to FILE with -K before its extension (image-2.bin); with --link COMn, device K is "
     "COM(n+K-1)"},
    {{"pace"}, nullptr, "take real line time for every byte (default)"},
    {{"no-pace"}, nullptr, "answer at once"},
    {{"exit-after-image"},
     nullptr,
     "stop once one image has been received whole and the host has closed the port (at most 5 s later)"},
    {{"version-text"}, "TEXT", "the boot loader's version text"},
    {{"version-bytes"},
     "HEX",
     "the boot loader's version text as hex bytes (e.g. 00ff7f6a756e6b), for a text with zero or control bytes"},
    {{"app-version-text"}, "TEXT", "the version text sent after the echo of '8'"},
    {{"reply-hello"}, "BYTE", "fault: answer '1' with BYTE instead of '2'"},
    {{"reply-echo"}, "BYTE", "fault: answer '9'/'8' with BYTE instead of the echo"},
    {{"reply-size"}, "BYTE", "fault: answer the size word with BYTE instead of '7'"},
    {{"nak"}, "K[,K...]", "fault: refuse frames K (from 1) on their first send"},
    {{"nak-sends"}, "N", "fault: ... and on their next N-1 sends as well"},
    {{"corrupt"}, "K[,K...]", "fault: accept frames K but damage their 'G' on the way back"},
    {{"duplicate"}, "K[,K...]", "fault: send every answer to frames K twice"},
    {{"silent-after"}, "K", "fault: stop answering after K accepted frames"},
    {{"fault"},
     "STEP:KIND[:FRAME]",
     "fault: a step's answer late, behind noise, or the device gone (see below; repeatable)"},
    {{"any-rate"}, nullptr, "answer whatever line rate the host uses"},
};

// Ends in a blank line of its own because Usage puts the description straight behind it.
const char kSerialUsageLine[] = "Usage: corvane-devsim serial [options]\n\n";
const char kSerialDescription[] = "Runs a simulated device on a new pseudo-terminal and prints its path.";
// Starts with a newline to leave a blank line after the last option, and ends with one so that
// ProgramUsage can set its next heading after a blank line.
const char kSerialEpilogue[] =
    "\n"
    "BYTE is one character, 0xNN, or 'none' for silence.\n"
    "--fault STEP:KIND[:FRAME]: STEP is version ('0'), hello ('1'), echo ('9'/'8'),\n"
    "size (the size word) or frame; FRAME (frame only, from 1) picks one frame,\n"
    "without it every frame. KIND is one of\n"
    "  late=MS      the answer MS ms late\n"
    "  noise=HEX    the bytes HEX (e.g. 00ff55) in front of the answer\n"
    "  gone         close the device's side of the line instead of answering\n"
    "e.g. --fault frame:late=2625:2 --fault hello:noise=00ff55\n";

// Options are matched by name in ParseUsbCommandLine, so a new row needs a branch there too. Some
// names, such as save, count and fault, also stand in the serial table; that works because the two
// tables are never loaded into the same parser.
const std::vector<OptionSpec> kUsbOptions = {
    kHelpOption,
    {{"bus"}, "DIR", "the virtual HID bus's folder (this or --gadget is required)"},
    {{"gadget"},
     "NODE",
     "be the device behind the USB HID gadget NODE (/dev/hidgN) instead, for a real kernel's usbhid and hidraw "
     "(repeatable: one device per node, device K saving as with --count)"},
    {{"name"}, "NAME", "the socket's name in DIR (default corvane-vx300)"},
    {{"save"}, "FILE", "write each image received whole to FILE (block count x 256 bytes)"},
    {{"count"},
     "N",
     "run N devices (1 to 64) on the bus, named NAME-1 to NAME-N, their paths one a line; with --save FILE, "
     "device K saves to FILE with -K before its extension (image-2.bin)"},
    {{"exit-after-image"}, nullptr, "stop once one image has been received whole"},
    {{"version-text"}, "TEXT", "the boot loader's version text (at most 30 bytes sent)"},
    {{"release"}, "0xNNNN", "the release number it reports (default 0x0200)"},
    {{"reply-delay"},
     "MS",
     "answer each report MS ms after it comes, one report after another, as a real device takes a few ms for "
     "an exchange (default 0: at once; a late fault comes on top)"},
    {{"reject-size"}, nullptr, "fault: answer the size report with \"8\""},
    {{"abort-at-chunk"}, "K", "fault: answer chunk K (from 1) with \"8\""},
    {{"extra-version-replies"}, "N", "fault: send N version reports before each \"2\""},
    {{"version-count"}, "N", "fault: report N as the version length (e.g. above 30)"},
    {{"silent"}, nullptr, "fault: never answer"},
    {{"silent-after-chunks"}, "K", "fault: answer K chunks, then nothing"},
    {{"unplug-after-chunks"}, "K", "fault: go away on receiving chunk K, its answer owed"},
    {{"owed-answer-lost"}, nullptr, "with --replug-after: the owed answer is lost, as the kernel drops it"},
    {{"ask-size-forever-from-chunk"}, "K", "fault: answer chunk K and every size report after it with \"6\""},
    {{"replug-after"}, "MS", "come back MS ms later under the same path and give the owed answer (default: stay away)"},
    {{"fault"}, "STEP:KIND[:AT]", "fault: one reply of a step made wrong (see below; repeatable)"},
};

const char kUsbUsageLine[] = "Usage: corvane-devsim usb --bus DIR|--gadget NODE... [options]\n\n";
const char kUsbDescription[] =
    "Runs a simulated device on the virtual HID bus in folder DIR (created if\n"
    "missing) and prints its device path. Point the tool at the same folder\n"
    "with CORVANE_HID_BUS=DIR. With --gadget NODE it is the device behind a\n"
    "configfs USB HID gadget (/dev/hidgN) instead: its report descriptor declares\n"
    "a 33-byte output and a 32-byte input report without report ids, and going\n"
    "away unbinds the gadget from its controller (binding it again to come back).";
// The manual page takes a line with two spaces between a KIND and its text
// for a tagged paragraph.
const char kUsbEpilogue[] =
    "\n"
    "--fault STEP:KIND[:AT]: STEP is version (\"0\"), hello (\"1\"), target (\"A\"/\"B\"),\n"
    "size (\"6\") or chunk (\"5\"); AT is which time the step is reached, from 1\n"
    "(default 1), for chunk the chunk's number within the image. Each fault\n"
    "happens once. KIND is one of\n"
    "  wrong=CODE      CODE (one character or 0xNN) in place of the reply code\n"
    "  late=MS         the reply MS ms late\n"
    "  silent          no reply (a chunk not answered is not stored either)\n"
    "  garbage         a report of garbage in front of the reply\n"
    "  oversized       the reply in a packet longer than an input report\n"
    "  undersized      the reply cut short\n"
    "  duplicate[=MS]  the reply twice: the copy right behind it, or MS ms later\n"
    "  gone            go away instead of replying, and stay away\n"
    "e.g. --fault chunk:wrong=8:10 --fault size:late=37500\n";

// The whole program's help: a usage line per link in the form help2man reads
// ("Usage:", then "  or:  "), for the manual page made from this text.
const char kProgramUsageLines[] =
    "Usage: corvane-devsim serial [options]\n"
    "  or:  corvane-devsim usb --bus DIR|--gadget NODE... [options]\n"
    "  or:  corvane-devsim replay FILE [--serial|--bus DIR] [--fast]\n"
    "  or:  corvane-devsim replay --summary FILE\n"
    "  or:  corvane-devsim --version\n";
// No newline at the end: ProgramUsage adds the blank line before the first option heading.
const char kProgramDescription[] =
    "Plays the device's boot loader for corvane and corvane-flash to flash into.\n"
    "serial runs it on a new pseudo-terminal and prints the terminal's path; usb\n"
    "runs it on the virtual HID bus in folder DIR (created if missing) and prints\n"
    "its device path: point the tool at the same folder with CORVANE_HID_BUS=DIR.\n"
    "replay plays the device's side of a trace recorded with corvane-flash --record;\n"
    "replay --summary tells the trace's story without playing it.\n"
    "corvane-devsim serial --help, corvane-devsim usb --help and corvane-devsim\n"
    "replay --help show one command's options alone. --version prints the\n"
    "version and the commit the program was built from.";

// Read by name in ParseReplayCommandLine through isSet and value, not through a handler. The trace
// FILE has no row because it is a positional argument.
const std::vector<OptionSpec> kReplayOptions = {
    kHelpOption,
    {{"serial"}, nullptr, "the recording is of the serial link: play it on a new pseudo-terminal (the default for one)"},
    {{"bus"}, "DIR", "the recording is of the USB link: play it as a device on the virtual HID bus in folder DIR"},
    {{"link"}, "COMn", "serial: also make COMn in the per-user port map point at the device (removed again on exit)"},
    {{"fast"}, nullptr, "give the device's answers at once instead of at their recorded delays"},
    {{"summary"}, nullptr,
     "play nothing: print the trace's story (link, job, rate, device, image, blocks or chunks sent and "
     "acknowledged, where it ended and why)"},
};

const char kReplayUsageLine[] =
    "Usage: corvane-devsim replay FILE [--serial|--bus DIR] [--fast]\n"
    "  or:  corvane-devsim replay --summary FILE\n\n";
// Like the other descriptions it ends without a newline, since Usage supplies the blank line that
// follows.
const char kReplayDescription[] =
    "Plays the device's side of a trace recorded with corvane-flash --record FILE,\n"
    "and prints the device's path (the pseudo-terminal, or the socket on the\n"
    "bus) on the first line. Each write of the host must match the recording,\n"
    "in order; the device's answers go out as recorded.";
const char kReplayEpilogue[] =
    "\n"
    "Exit status: 0 when the host followed the recording to its end; 1 when it\n"
    "departed from it (standard error says at which event, where in the\n"
    "protocol's words, what the recording has and what came) or the file is not\n"
    "a trace; 2 for a usage error. With --summary: 0 when the story is printed,\n"
    "1 when the file is not a trace.\n";

// Arguments are bytes: Latin-1 maps each to one character and back, so a text
// reaches the device unchanged whatever its encoding.
QString FromBytes(const std::string& text) {
  // The length is passed along so that the conversion does not depend on a terminating zero.
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}
// The exact inverse of FromBytes for text that came from it. A character beyond Latin-1 would not
// survive, so only text made from bytes or plain ASCII belongs here.
std::string ToBytes(const QString& text) { return text.toLatin1().toStdString(); }

// An empty value name is how Qt is told that an option is a switch, so a nullptr in the table
// becomes an empty QString. With a value name set, the parser itself reports an option whose value
// is missing.
void AddOptions(QCommandLineParser& parser, const std::vector<OptionSpec>& specs) {
  for (const OptionSpec& spec : specs)
    parser.addOption(QCommandLineOption(spec.names, QString::fromLatin1(spec.description),
                                        spec.valueName ? QString::fromLatin1(spec.valueName) : QString()));
}

// The parser's lines for `specs`, one option (and its wrapped description)
// after another, without its usage line and "Options:" heading.
std::string OptionLines(const std::vector<OptionSpec>& specs) {
  // A parser used only to format text; it never sees any arguments. It gets no description or
  // positional arguments, so the option list is the last part of its help.
  QCommandLineParser parser;
  AddOptions(parser, specs);
  const std::string generated = ToBytes(parser.helpText());
  // Must match the heading Qt prints, letter for letter, because everything up to and including it
  // is cut off. The callers print their own headings instead.
  const std::string heading = "Options:\n";
  return generated.substr(generated.find(heading) + heading.size());
}

// Relies on the newline habits of the constants: the usage line brings its own blank line, the
// description has no newline at its end, and the epilogue begins with one.
std::string Usage(const char* usageLine, const char* description, const std::vector<OptionSpec>& specs,
                  const char* epilogue) {
  return std::string(usageLine) + description + "\n\nOptions:\n" + OptionLines(specs) + epilogue;
}

// Calls `handle(name, value)` for each option in the order given, so that a
// later one overrides or adds to an earlier one as it always has. A request
// for help anywhere is all that is done.
bool ParseInOrder(const std::vector<std::string>& arguments, const std::vector<OptionSpec>& specs,
                  const std::function<bool(const std::string&, const std::string&)>& handle, bool& help,
                  std::string& error) {
  // Returns false with `error` filled when the parser or the handler refuses something. `help` is
  // set on every path, and when it is true the handler has not been called at all, so the caller's
  // result still holds its defaults.
  QCommandLineParser parser;
  AddOptions(parser, specs);
  // Keyed by spelling, because optionNames reports an option as it was typed.
  std::map<QString, bool> takesValue;
  for (const OptionSpec& spec : specs)
    for (const QString& name : spec.names) takesValue[name] = spec.valueName != nullptr;
  // Qt skips the first element as the program's name; without this entry the first real argument
  // would be lost.
  QStringList list{QStringLiteral("corvane-devsim")};
  for (const std::string& argument : arguments) list << FromBytes(argument);
  // parse, unlike process, neither prints nor ends the program on an error, so the message can go
  // back to the caller.
  const bool parsed = parser.parse(list);
  // Both spellings are looked for since the list holds names as typed. This comes before the check
  // of `parsed`, so that a help request still wins when another argument is wrong.
  help = parser.optionNames().contains(QStringLiteral("h")) || parser.optionNames().contains(QStringLiteral("help"));
  if (help) return true;
  if (!parsed) {
    error = ToBytes(parser.errorText());
    return false;
  }
  // The commands that come through here take options only, so a stray word is an error and not
  // something to skip.
  if (!parser.positionalArguments().isEmpty()) {
    error = "unexpected argument: " + ToBytes(parser.positionalArguments().first());
    return false;
  }
  // Next unused value for a name. With "--nak 1 --pace --nak 3", optionNames gives nak, pace, nak
  // and values("nak") gives 1, 3: the first nak takes index 0, the second index 1, and pace takes
  // none. A missing value has already failed the parse, so the index stays within the list.
  std::map<QString, qsizetype> used;
  for (const QString& name : parser.optionNames()) {
    std::string value;
    if (takesValue[name]) value = ToBytes(parser.values(name).at(used[name]++));
    if (!handle(ToBytes(name), value)) {
      // A handler may return false without a text of its own and gets this general one, as
      // --version-bytes does; a more exact message set by the handler is kept.
      if (error.empty()) error = "bad value for --" + ToBytes(name) + ": " + value;
      return false;
    }
  }
  return true;
}

// COM1, COM2, ...: a name of the per-user port map.
bool IsPortMapName(const std::string& name) {
  // The prefix is compared with case, at least one character must follow it, and from index 3 on
  // only digits may stand. NumberedPortName and the --count range check rely on this when they
  // convert the part behind "COM".
  return name.rfind("COM", 0) == 0 && name.size() >= 4 && name.find_first_not_of("0123456789", 3) == std::string::npos;
}

// The result has two levels: an outer optional that says whether the reply is overridden at all,
// and an inner one that holds the byte or, when empty, silence. On false `out` is left as it was.
bool ParseByte(const std::string& text, ReplyOverride& out) {
  if (text == "none") {
    // An empty inner optional, which still leaves the outer one set. Assigning std::nullopt here
    // would instead mean "no override".
    out = std::optional<std::uint8_t>();
  } else if (text.size() == 1) {
    // A single character stands for its own code, digits included: "7" gives 0x37, not 7. The
    // value 7 has to be written 0x07.
    out = std::optional<std::uint8_t>(static_cast<std::uint8_t>(text[0]));
  } else if (text.size() > 2 && text.rfind("0x", 0) == 0) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str() + 2, &end, 16);
    // The end pointer catches trailing characters, as in 0x4G, and the limit catches values wider
    // than a byte: 0x100 is 256 and is refused.
    if (*end || value > 0xFF) return false;
    out = std::optional<std::uint8_t>(static_cast<std::uint8_t>(value));
  } else {
    return false;
  }
  return true;
}

// Adds to what `out` already holds, so that a repeated option extends its list. Order and
// duplicates vanish in the set: "3,1,3" gives 1 and 3. Zero is refused because frames count from
// 1. On a bad item the ones before it are already in the set, so a caller has to give up on false.
bool ParseNumbers(const std::string& text, std::set<std::uint32_t>& out) {
  std::stringstream stream(text);
  std::string item;
  while (std::getline(stream, item, ',')) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(item.c_str(), &end, 10);
    // An empty item, as in "1,,2", is an error and not skipped.
    if (item.empty() || *end || value == 0) return false;
    out.insert(static_cast<std::uint32_t>(value));
  }
  return !out.empty();
}

// Base 0 lets the user write hex, as in the release number 0x0200, which gives 512; a leading 0
// means octal, so "010" is 8. Zero passes, and callers that need at least 1 test for it
// themselves. `out` changes only on success.
bool ParseCount(const std::string& text, std::uint32_t& out, unsigned long max = 0xFFFFFFFFul) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 0);
  // The minus sign needs its own test because strtoul accepts it and wraps the value around to a
  // large positive one. The empty test comes first.
  if (text.empty() || *end || text[0] == '-' || value > max) return false;
  out = static_cast<std::uint32_t>(value);
  return true;
}

// Plain decimal digits only, for the numbers inside a --fault.
bool ParseDecimal(const std::string& text, std::uint32_t& out, unsigned long max = 0xFFFFFFFFul) {
  // Checking the characters first keeps out the signs, leading blanks and 0x forms that strtoul
  // would accept, and makes an end pointer needless. A leading zero has no meaning here: "010" is
  // 10, where ParseCount reads 8.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
  if (value > max) return false;
  out = static_cast<std::uint32_t>(value);
  return true;
}

// Takes two digits per byte, in either case and without separators: "00ff55" gives 0, 255, 85. An
// empty text is valid and gives no bytes, so a caller that needs some has to check. `out` is
// cleared only once the text has passed.
bool ParseHex(const std::string& text, std::vector<std::uint8_t>& out) {
  if (text.size() % 2 != 0 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
  out.clear();
  for (std::size_t i = 0; i < text.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::strtoul(text.substr(i, 2).c_str(), nullptr, 16)));
  return true;
}

// STEP:KIND[=VALUE][:AT], split; false when the shape is wrong.
struct FaultText {
  // The has flags tell a part that is absent from one that is present but empty: "gone=" has a
  // value, the empty one, and is refused for that reason.
  std::string step, kind, value, at;
  bool hasValue = false, hasAt = false;
};

// "chunk:wrong=8:10" splits into step chunk, kind wrong, value 8 and at 10. Only a missing first
// colon is an error here; whether the parts make sense is for the callers. `out` must be fresh,
// because the flags are set but never cleared.
bool SplitFault(const std::string& text, FaultText& out) {
  const std::size_t first = text.find(':');
  if (first == std::string::npos) return false;
  out.step = text.substr(0, first);
  std::string rest = text.substr(first + 1);
  // The colon is looked for before the equals sign, so a value cannot contain one: a colon as a
  // reply code has to be written 0x3A.
  const std::size_t second = rest.find(':');
  if (second != std::string::npos) {
    out.at = rest.substr(second + 1);
    out.hasAt = true;
    // Takes AT off the end, so that what remains is KIND or KIND=VALUE; the copy into `at` has to
    // come first.
    rest.resize(second);
  }
  // Without an equals sign this is npos, and the substr below then takes the whole rest as the
  // kind.
  const std::size_t equals = rest.find('=');
  out.kind = rest.substr(0, equals);
  if (equals != std::string::npos) {
    out.value = rest.substr(equals + 1);
    out.hasValue = true;
  }
  return true;
}

// "frame:late=2625:2" becomes a Late fault on step Frame with delayMs 2625 and frame 2. On false
// `fault` may be half filled and is not to be used.
bool ParseSerialFault(const std::string& text, StepFault& fault, std::string& error) {
  static const std::map<std::string, DeviceStep> steps = {{"version", DeviceStep::VersionRequest},
                                                          {"hello", DeviceStep::Hello},
                                                          {"echo", DeviceStep::RateCheck},
                                                          {"size", DeviceStep::SizeWord},
                                                          {"frame", DeviceStep::Frame}};
  FaultText parts;
  // A text of the wrong shape and an unknown step end up at the same iterator and share one
  // message. SplitFault runs before parts.step is read.
  const auto step = SplitFault(text, parts) ? steps.find(parts.step) : steps.end();
  if (step == steps.end()) {
    error = "bad --fault " + text + " (STEP:KIND[:FRAME], STEP version|hello|echo|size|frame)";
    return false;
  }
  // Clears whatever the caller passed in; without a FRAME part the frame number keeps its default.
  fault = StepFault{};
  fault.step = step->second;
  if (parts.hasAt) {
    if (fault.step != DeviceStep::Frame || !ParseDecimal(parts.at, fault.frame) || fault.frame == 0) {
      error = "bad --fault " + text + " (only a frame fault takes a frame number, from 1)";
      return false;
    }
  }
  std::uint32_t number = 0;
  // The limit is INT_MAX because delayMs is an int; a larger number ends in the KIND error below
  // instead of turning negative.
  if (parts.kind == "late" && parts.hasValue && ParseDecimal(parts.value, number, INT_MAX)) {
    fault.kind = StepFault::Kind::Late;
    // Hex digits are parsed straight into the fault. The test for emptiness is needed because
    // ParseHex accepts "noise=" as zero bytes.
    fault.delayMs = static_cast<int>(number);
  } else if (parts.kind == "noise" && parts.hasValue && ParseHex(parts.value, fault.noise) && !fault.noise.empty()) {
    fault.kind = StepFault::Kind::Noise;
  } else if (parts.kind == "gone" && !parts.hasValue) {
    fault.kind = StepFault::Kind::Vanish;
  } else {
    error = "bad --fault " + text + " (KIND late=MS, noise=HEX or gone)";
    return false;
  }
  return true;
}

// Unlike the serial form, AT is allowed for any step. "chunk:wrong=8:10" gives step Chunk, kind
// Wrong, code 0x38 (the character 8) and at 10; without AT the field keeps its default. On false
// `fault` may already be partly filled.
bool ParseUsbFault(const std::string& text, UsbReplyFault& fault, std::string& error) {
  static const std::map<std::string, UsbStep> steps = {{"version", UsbStep::Version},
                                                       {"hello", UsbStep::Hello},
                                                       {"target", UsbStep::Target},
                                                       {"size", UsbStep::Size},
                                                       {"chunk", UsbStep::Chunk}};
  using Kind = UsbReplyFault::Kind;
  static const std::map<std::string, Kind> kinds = {{"wrong", Kind::Wrong},         {"late", Kind::Late},
                                                    {"silent", Kind::Silent},       {"garbage", Kind::Garbage},
                                                    {"oversized", Kind::Oversized}, {"undersized", Kind::Undersized},
                                                    {"duplicate", Kind::Duplicate}, {"gone", Kind::Gone}};
  FaultText parts;
  const auto step = SplitFault(text, parts) ? steps.find(parts.step) : steps.end();
  if (step == steps.end()) {
    error = "bad --fault " + text + " (STEP:KIND[:AT], STEP version|hello|target|size|chunk)";
    return false;
  }
  const auto kind = kinds.find(parts.kind);
  if (kind == kinds.end()) {
    error = "bad --fault " + text +
            " (KIND wrong=CODE, late=MS, silent, garbage, oversized, undersized, duplicate[=MS] or gone)";
    return false;
  }
  // Replaces the caller's placeholder. The order of the two values is that of the structure's
  // members, step and then kind.
  fault = UsbReplyFault{step->second, kind->second};
  if (parts.hasAt && (!ParseDecimal(parts.at, fault.at) || fault.at == 0)) {
    error = "bad --fault " + text + " (AT counts from 1)";
    return false;
  }
  std::uint32_t number = 0;
  bool good = true;
  switch (fault.kind) {
    case Kind::Wrong: {
      ReplyOverride code;
      // "none" is refused here because silence is a KIND of its own. That also makes the double
      // dereference below valid: once ParseByte has succeeded on another text, both levels of the
      // optional hold a value.
      good = parts.hasValue && parts.value != "none" && ParseByte(parts.value, code);
      if (good) fault.code = **code;
      break;
    }
    case Kind::Late:
      good = parts.hasValue && ParseDecimal(parts.value, number);
      fault.delay = std::chrono::milliseconds(number);
      break;
    case Kind::Duplicate:
      // The value is optional: without one `number` stays 0, which is the copy right behind the
      // reply.
      good = !parts.hasValue || ParseDecimal(parts.value, number);
      fault.delay = std::chrono::milliseconds(number);
      break;
    // The remaining kinds take no value, so "silent=5" is an error and the 5 is not dropped
    // unnoticed.
    default: good = !parts.hasValue; break;
  }
  if (!good) error = "bad --fault " + text + " (wrong=CODE and late=MS need their value, duplicate may have one)";
  return good;
}

}  // namespace

// The three command texts come from the tables given to the parsers, so an option added to a table
// shows up in its help without further work.
std::string SerialUsage() { return Usage(kSerialUsageLine, kSerialDescription, kSerialOptions, kSerialEpilogue); }
std::string UsbUsage() { return Usage(kUsbUsageLine, kUsbDescription, kUsbOptions, kUsbEpilogue); }
std::string ReplayUsage() { return Usage(kReplayUsageLine, kReplayDescription, kReplayOptions, kReplayEpilogue); }

// Expects exactly one positional argument, the trace. When an option is repeated, Qt's value
// returns the last one given. With neither --serial nor --bus both fields stay at their defaults,
// leaving the choice of link to the caller.
bool ParseReplayCommandLine(const std::vector<std::string>& arguments, ReplayCommandLine& out, std::string& error) {
  out = ReplayCommandLine{};
  error.clear();
  QCommandLineParser parser;
  AddOptions(parser, kReplayOptions);
  QStringList list{QStringLiteral("corvane-devsim")};
  for (const std::string& argument : arguments) list << FromBytes(argument);
  const bool parsed = parser.parse(list);
  // isSet covers the other spelling of an option as well, so -h needs no test of its own. As in
  // ParseInOrder, help comes before any error.
  out.help = parser.isSet(QStringLiteral("help"));
  if (out.help) return true;
  if (!parsed) {
    error = ToBytes(parser.errorText());
    return false;
  }
  const QStringList files = parser.positionalArguments();
  if (files.size() != 1) {
    error = files.isEmpty() ? "no trace FILE given" : "only one trace FILE may be given";
    return false;
  }
  out.tracePath = ToBytes(files.first());
  out.serial = parser.isSet(QStringLiteral("serial"));
  out.fast = parser.isSet(QStringLiteral("fast"));
  out.summary = parser.isSet(QStringLiteral("summary"));
  // --bus and --link are asked of the parser because their fields are not filled yet at this
  // point.
  if (out.summary && (out.serial || out.fast || parser.isSet(QStringLiteral("bus")) ||
                      parser.isSet(QStringLiteral("link")))) {
    error = "--summary plays nothing: it takes no --serial, --bus, --link or --fast";
    return false;
  }
  if (parser.isSet(QStringLiteral("bus"))) out.busFolder = ToBytes(parser.value(QStringLiteral("bus")));
  if (parser.isSet(QStringLiteral("link"))) {
    out.linkName = ToBytes(parser.value(QStringLiteral("link")));
    if (!IsPortMapName(out.linkName)) {
      error = "--link takes a name COM1, COM2, ...";
      return false;
    }
  }
  if (out.serial && parser.isSet(QStringLiteral("bus"))) {
    error = "--serial and --bus exclude each other";
    return false;
  }
  // Has to come before the next check, which takes an empty folder to mean that --bus was not
  // given. With an empty folder and --link COM3 the user is told about the folder, not about the
  // link.
  if (parser.isSet(QStringLiteral("bus")) && out.busFolder.empty()) {
    error = "--bus needs a folder";
    return false;
  }
  if (!out.busFolder.empty() && !out.linkName.empty()) {
    error = "--link is for a serial replay, not with --bus";
    return false;
  }
  return true;
}

// Joins the tables and epilogues of all three commands, but not their separate descriptions, whose
// place kProgramDescription takes. OptionLines runs once per table because names that occur in two
// tables could not share a parser.
std::string ProgramUsage() {
  // Each link under a heading of its own, so that the manual page made from
  // this text keeps the two sets of options apart.
  return std::string(kProgramUsageLines) + "\n" + kProgramDescription + "\n\nSerial device options:\n" +
         OptionLines(kSerialOptions) + kSerialEpilogue + "\nUSB device options:\n" + OptionLines(kUsbOptions) +
         kUsbEpilogue + "\nReplay options:\n" + OptionLines(kReplayOptions) + kReplayEpilogue;
}

// Starts from line-rate pacing and applies the options in order, so of --pace and --no-pace the
// later one wins. After a help request the result holds only these defaults with `help` set, and
// the link check at the end is passed over because no link name was stored.
bool ParseSerialCommandLine(const std::vector<std::string>& arguments, SerialCommandLine& out, std::string& error) {
  out = SerialCommandLine{};
  error.clear();
  SerialDeviceOptions& options = out.device;
  options.paceAtLineRate = true;
  // Returning false ends the parsing at that option. Branches that return error.empty() depend on
  // `error` having been cleared above.
  const auto handle = [&](const std::string& name, const std::string& value) {
    if (name == "pace") {
      options.paceAtLineRate = true;
    } else if (name == "no-pace") {
      options.paceAtLineRate = false;
    } else if (name == "any-rate") {
      options.checkLineRate = false;
    } else if (name == "exit-after-image") {
      out.exitAfterImage = true;
    } else if (name == "link") {
      out.linkName = value;
      if (!IsPortMapName(value)) {
        error = "--link takes a name COM1, COM2, ...";
        return false;
      }
    } else if (name == "save") {
      options.saveImagePath = value;
    } else if (name == "count") {
      std::uint32_t count = 0;
      if (!ParseCount(value, count, kMaxDeviceCount) || count == 0) {
        error = "--count takes 1 to " + std::to_string(kMaxDeviceCount);
        return false;
      }
      out.count = static_cast<int>(count);
    } else if (name == "version-text") {
      options.bootLoaderVersion = value;
    } else if (name == "version-bytes") {
      std::vector<std::uint8_t> bytes;
      // No message here: ParseInOrder supplies the general one with the option's name and value.
      if (!ParseHex(value, bytes)) return false;
      // Copied as a range, so zero bytes inside the text are kept.
      options.bootLoaderVersion.assign(bytes.begin(), bytes.end());
    } else if (name == "app-version-text") {
      options.applicationVersion = value;
    } else if (name == "reply-hello" || name == "reply-echo" || name == "reply-size") {
      // Picks the field to write, so that the three reply options share one parse and one message.
      auto& reply = name == "reply-hello"  ? options.replyToHello
                    : name == "reply-echo" ? options.replyToEcho
                                           : options.replyToSize;
      if (!ParseByte(value, reply)) error = "bad byte: " + value;
      return error.empty();
    } else if (name == "nak" || name == "corrupt" || name == "duplicate") {
      // A reference to the set itself: giving --nak 1 and later --nak 4 refuses both frames.
      auto& frames = name == "nak"       ? options.nakFrames
                     : name == "corrupt" ? options.corruptFrames
                                         : options.duplicateFrames;
      if (!ParseNumbers(value, frames)) error = "bad frame list: " + value;
      return error.empty();
    } else if (name == "nak-sends" || name == "silent-after") {
      // Borrows the list parser for its rule that a number is decimal and not zero, then asks for
      // a single one. Being a set, "3,3" also counts as one.
      std::set<std::uint32_t> one;
      if (!ParseNumbers(value, one) || one.size() != 1) {
        error = "bad count: " + value;
        return false;
      }
      if (name == "nak-sends")
        options.naksPerFrame = static_cast<int>(std::min<std::uint32_t>(*one.begin(), INT_MAX));
      else
        options.silentAfterFrames = *one.begin();
    } else if (name == "fault") {
      StepFault fault{};
      if (!ParseSerialFault(value, fault, error)) return false;
      options.stepFaults.push_back(std::move(fault));
    }
    return true;
  };
  if (!ParseInOrder(arguments, kSerialOptions, handle, out.help, error)) return false;
  // Checked after all options because --count and --link may come in either order. The last name
  // is n+count-1: COM9998 with two devices ends at COM9999 and passes, with three it would reach
  // 10000 and is refused. The length test, "COM" plus at most four digits, comes first so that
  // std::stoul never meets a number too large for it.
  if (!out.linkName.empty() && out.count > 1 &&
      (out.linkName.size() > 7 ||
       std::stoul(out.linkName.substr(3)) + static_cast<unsigned long>(out.count) - 1 > 9999)) {
    error = "--link " + out.linkName + " with --count " + std::to_string(out.count) + " runs past COM9999";
    return false;
  }
  return true;
}

// Puts the number before the last extension: out/image.bin with 2 gives out/image-2.bin, and
// image.tar.gz gives image.tar-2.gz. A name that only starts with a dot, such as .image, has no
// extension for std::filesystem and becomes .image-2. A path without a folder stays without one.
std::string NumberedPath(const std::string& path, int number) {
  const std::filesystem::path file(path);
  const std::string stem = file.stem().string();
  const std::string numbered = (stem.empty() ? file.filename().string() : stem) + "-" + std::to_string(number) +
                               (stem.empty() ? std::string() : file.extension().string());
  return (file.parent_path() / numbered).string();
}

// Counts from 1, so device 1 keeps the given number: COM5 with 3 gives COM7. The name must have
// passed IsPortMapName, as std::stoul throws when it finds no digits. Leading zeros are lost:
// COM007 with 1 gives COM7.
std::string NumberedPortName(const std::string& name, int number) {
  return "COM" + std::to_string(std::stoul(name.substr(3)) + static_cast<unsigned long>(number) - 1);
}

// Number options may store their value even after a failed parse; this has no effect on a run,
// since the lambda's final return sees the message in `error` and the whole call fails.
// Requirements that involve several options are tested only after the last one has been read.
bool ParseUsbCommandLine(const std::vector<std::string>& arguments, UsbCommandLine& out, std::string& error) {
  out = UsbCommandLine{};
  error.clear();
  UsbDeviceOptions& options = out.device;
  const auto handle = [&](const std::string& name, const std::string& value) {
    std::uint32_t number = 0;
    if (name == "exit-after-image") {
      out.exitAfterImage = true;
    } else if (name == "reject-size") {
      options.rejectSize = true;
    } else if (name == "silent") {
      options.silent = true;
    } else if (name == "owed-answer-lost") {
      options.owedReplyLost = true;
    } else if (name == "bus") {
      out.busFolder = value;
    } else if (name == "gadget") {
      if (value.empty()) error = "--gadget needs a node";
      // Repeats add up, one node per device, in the order given.
      out.gadgetNodes.push_back(value);
    } else if (name == "name") {
      out.name = value;
      // The name becomes a socket in the bus folder, so it may not lead into another folder or
      // begin with a dot. The empty test stands before the look at the first character.
      if (value.empty() || value.find('/') != std::string::npos || value[0] == '.') {
        error = "--name takes a plain file name";
        return false;
      }
    } else if (name == "save") {
      options.saveImagePath = value;
    } else if (name == "count") {
      if (!ParseCount(value, number, kMaxDeviceCount) || number == 0)
        error = "--count takes 1 to " + std::to_string(kMaxDeviceCount);
      out.count = static_cast<int>(number);
    } else if (name == "version-text") {
      options.versionText = value;
    } else if (name == "release") {
      // The limit makes the cast to 16 bits lossless; version-count does the same below with 0xFF
      // for its 8 bits.
      if (!ParseCount(value, number, 0xFFFF)) error = "bad release number: " + value;
      options.attributes.versionNumber = static_cast<std::uint16_t>(number);
    } else if (name == "reply-delay") {
      // Decimal digits only, whereas --replug-after goes through ParseCount and also takes hex.
      if (!ParseDecimal(value, number)) error = "bad time: " + value;
      options.replyDelay = std::chrono::milliseconds(number);
    } else if (name == "version-count") {
      if (!ParseCount(value, number, 0xFF)) error = "bad count: " + value;
      options.versionCount = static_cast<std::uint8_t>(number);
    } else if (name == "extra-version-replies") {
      if (!ParseCount(value, number, 1000)) error = "bad count: " + value;
      options.extraVersionReplies = static_cast<int>(number);
    } else if (name == "abort-at-chunk" || name == "silent-after-chunks" || name == "unplug-after-chunks" ||
               name == "ask-size-forever-from-chunk") {
      // Three of these name a chunk, counted from 1, so 0 is refused. For silent-after-chunks the
      // number is how many chunks are answered, and 0 is a valid case: no chunk gets an answer.
      if (!ParseCount(value, number) || (number == 0 && name != "silent-after-chunks"))
        error = "bad chunk number: " + value;
      auto& target = name == "abort-at-chunk"        ? options.abortAtChunk
                     : name == "silent-after-chunks" ? options.silentAfterChunks
                     : name == "unplug-after-chunks" ? options.unplugAfterChunks
                                                     : options.sizeAskedForeverFromChunk;
      target = number;
    } else if (name == "replug-after") {
      if (!ParseCount(value, number)) error = "bad time: " + value;
      options.replugAfter = std::chrono::milliseconds(number);
    } else if (name == "fault") {
      // Step and kind are placeholders, there only because the structure is built with both;
      // ParseUsbFault overwrites them before it returns true.
      UsbReplyFault fault{UsbStep::Version, UsbReplyFault::Kind::Silent};
      if (!ParseUsbFault(value, fault, error)) return false;
      options.replyFaults.push_back(fault);
    }
    return error.empty();
  };
  if (!ParseInOrder(arguments, kUsbOptions, handle, out.help, error)) return false;
  // Has to come before the checks below: a bare --help names neither a bus nor a gadget and would
  // otherwise be turned down.
  if (out.help) return true;
  // The two are equal when both are missing or both are given, and either is wrong. An empty --bus
  // value counts as not given.
  if (out.busFolder.empty() == out.gadgetNodes.empty()) {
    error = out.busFolder.empty() ? "--bus DIR or --gadget NODE is required" : "--bus and --gadget exclude each other";
    return false;
  }
  // An explicit --count 1 passes, as it cannot be told from the default.
  if (!out.gadgetNodes.empty() && out.count != 1) {
    error = "--count is for the virtual bus: give --gadget once per node";
    return false;
  }
  return true;
}

}  // namespace corvane::devsim
