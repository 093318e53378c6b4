/*
 * Converts trace headers and events to JSON objects and back, and bytes to hex text and back.
 * Encoding leaves out optional fields that are empty or can be worked out from others, and
 * decoding fills in the same defaults, so the two sides have to change together. Decoding goes
 * through a FieldReader, which checks type and range and remembers the first error; the decode
 * functions report it once at the end. Whether an event belongs to USB or serial is told by its
 * channel number alone, zero meaning serial.
 */
#include "trace/trace_event.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

namespace corvane::trace {

namespace {

// Serves both directions: KindName looks up the text, and DecodeEvent looks up the kind through
// Named. The size must equal the number of rows, since a missing row would leave a null name that
// Named then compares with a string. A new kind needs a row here and a case in both event
// switches.
constexpr std::array<std::pair<EventKind, const char*>, 12> kKindNames = {{
    {EventKind::Open, "open"},
    {EventKind::Baud, "baud"},
    {EventKind::Write, "write"},
    {EventKind::Read, "read"},
    {EventKind::Discard, "discard"},
    {EventKind::Close, "close"},
    {EventKind::Enumerate, "enumerate"},
    {EventKind::Probe, "probe"},
    {EventKind::Attributes, "attributes"},
    {EventKind::Arrival, "arrival"},
    {EventKind::Removal, "removal"},
    {EventKind::End, "end"},
}};

// EncodeEvent writes an outcome only when it is not Report, so a read without the key decodes as
// Report through the field's default.
constexpr std::array<std::pair<ReadOutcome, const char*>, 3> kOutcomeNames = {{
    {ReadOutcome::Report, "report"},
    {ReadOutcome::Cancelled, "cancelled"},
    {ReadOutcome::Failed, "failed"},
}};

// Texts go in and out as Latin-1, one character per byte: a path keeps its
// exact bytes whatever its encoding.
QString Text(const std::string& text) { return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())); }
// Undoes Text exactly for characters up to U+00FF, which is all that Text produces.
std::string Bytes(const QString& text) { return text.toLatin1().toStdString(); }

// Always four digits, so the text takes six characters and its terminator, within the eight
// reserved.
QString IdText(std::uint16_t id) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04x", id);
  return QString::fromLatin1(text);
}

// Parsing in base 16 accepts text with or without the 0x prefix, hence the separate test for it.
// For example, "0x1a2b" gives 6699, while "1a2b" and "0x10000" are refused. The id is left alone
// on failure.
bool IdOfText(const QJsonValue& value, std::uint16_t& id) {
  if (!value.isString()) return false;
  bool ok = false;
  const uint parsed = value.toString().toUInt(&ok, 16);
  if (!ok || parsed > 0xFFFF || !value.toString().startsWith("0x")) return false;
  id = static_cast<std::uint16_t>(parsed);
  return true;
}

bool IsSha256Text(const std::string& text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Writes all three ids or none; FieldReader::Attributes relies on this when it takes a missing
// vendor as no identity.
void PutAttributes(QJsonObject& object, const std::optional<HidAttributes>& attributes) {
  if (!attributes) return;
  object["vendor"] = IdText(attributes->vendorId);
  object["product"] = IdText(attributes->productId);
  object["release"] = IdText(attributes->versionNumber);
}

// Reads the event's fields one by one; the first that is missing or of the
// wrong type is the error.
class FieldReader {
 public:
  // Holds the object by reference, so the object must outlive the reader.
  explicit FieldReader(const QJsonObject& object) : object_(object) {}

  bool Failed() const { return !error_.empty(); }
  const std::string& Error() const { return error_; }

  // A whole number from 0 to `largest`, which the caller's type holds: JSON
  // numbers are doubles, and one out of the type's range must not be cast.
  template <typename Integer>
  void Int(const char* key, Integer& out, std::int64_t largest, bool required = true) {
    // An optional key that is absent leaves out untouched, which lets a caller store the default
    // there first.
    const QJsonValue value = object_.value(key);
    if (value.isUndefined() && !required) return;
    const double number = value.toDouble(-1);
    // A value that is not a number turns into -1 and fails the range test. The test is written as
    // a negated "in range" so that a NaN would fail too. With largest 100, the values 100 and 7.0
    // pass while 101, -1 and 1.5 are refused.
    if (!value.isDouble() || !(number >= 0 && number <= static_cast<double>(largest)) || number != std::floor(number))
      return Fail(key, "a whole number from 0 to " + std::to_string(largest));
    out = static_cast<Integer>(number);
  }
  // A time or duration in microseconds.
  void Time(const char* key, std::int64_t& out) { Int(key, out, kLongestTimeUs); }
  void Bool(const char* key, bool& out, bool required = true) {
    const QJsonValue value = object_.value(key);
    if (value.isUndefined() && !required) return;
    if (!value.isBool()) return Fail(key, "true or false");
    out = value.toBool();
  }
  void String(const char* key, std::string& out, bool required = true) {
    const QJsonValue value = object_.value(key);
    if (value.isUndefined() && !required) return;
    if (!value.isString()) return Fail(key, "a text");
    out = Bytes(value.toString());
  }
  void Hex(const char* key, std::vector<std::uint8_t>& out, std::size_t mostBytes) {
    std::string hex;
    String(key, hex);
    // True after an error in an earlier field as well, in which case the bytes are not decoded at
    // all.
    if (Failed()) return;
    // Checked before decoding, so an oversized text is refused without memory being set aside for
    // its bytes. An odd digit count rounds down here and is caught by BytesOfHex.
    if (hex.size() / 2 > mostBytes) return Fail(key, "at most " + std::to_string(mostBytes) + " bytes");
    if (!BytesOfHex(hex, out)) Fail(key, "pairs of hex digits");
  }
  // Appends to the list without clearing it; DecodeEvent starts from an empty event.
  void Paths(const char* key, std::vector<std::string>& out) {
    const QJsonValue value = object_.value(key);
    if (!value.isArray()) return Fail(key, "a list of texts");
    for (const QJsonValue& path : value.toArray()) {
      if (!path.isString()) return Fail(key, "a list of texts");
      out.push_back(Bytes(path.toString()));
    }
  }
  void Attributes(std::optional<HidAttributes>& out) {
    // No vendor means no identity was recorded, which is not an error. Once vendor is there,
    // product and release are required too, and out is set only when all three parse.
    if (!object_.contains("vendor")) return;
    HidAttributes attributes;
    if (!IdOfText(object_.value("vendor"), attributes.vendorId)) return Fail("vendor", "0xNNNN");
    if (!IdOfText(object_.value("product"), attributes.productId)) return Fail("product", "0xNNNN");
    if (!IdOfText(object_.value("release"), attributes.versionNumber)) return Fail("release", "0xNNNN");
    out = attributes;
  }
  template <typename Enum, std::size_t N>
  void Named(const char* key, const std::array<std::pair<Enum, const char*>, N>& names, Enum& out) {
    std::string name;
    String(key, name);
    if (Failed()) return;
    for (const auto& [value, text] : names) {
      if (name == text) {
        out = value;
        return;
      }
    }
    Fail(key, "one of the known names");
  }

 private:
  void Fail(const char* key, const std::string& what) {
    // Only the first error is kept. Callers can therefore read field after field without testing
    // each one, and the message names the earliest problem.
    if (error_.empty()) error_ = std::string("\"") + key + "\" must be " + what;
  }

  const QJsonObject& object_;
  std::string error_;
};

}  // namespace

const char* KindName(EventKind kind) {
  for (const auto& [value, name] : kKindNames)
    if (value == kind) return name;
  return "?";
}

// Two lowercase digits a byte, high half first: 0x1f becomes "1f". No bytes give an empty text,
// which BytesOfHex turns back into no bytes.
std::string HexOf(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex(bytes.size() * 2, '0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    hex[2 * i] = kDigits[bytes[i] >> 4];
    hex[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  return hex;
}

// Also accepts capital digits, which HexOf does not write. Text of odd length is refused before
// bytes is touched; a bad digit further on leaves the bytes decoded so far, so the result is to be
// used only on success.
bool BytesOfHex(const std::string& hex, std::vector<std::uint8_t>& bytes) {
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.size() % 2 != 0) return false;
  bytes.clear();
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]);
    const int low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    // For "1f" the halves are 1 and 15, and 1 << 4 | 15 gives 31.
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return true;
}

// The compact form has no line breaks, and one inside a text is escaped, so an object stays on a
// single line.
std::string JsonLine(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

QJsonObject EncodeHeader(const TraceHeader& header) {
  QJsonObject object{{"format", kFormatName},
                     {"version", kFormatVersion},
                     {"tool", Text(header.tool)},
                     {"toolVersion", Text(header.toolVersion)},
                     {"link", Text(header.link)},
                     {"job", Text(header.job)}};
  if (!header.port.empty()) object["port"] = Text(header.port);
  if (!header.baud.empty()) object["baud"] = Text(header.baud);
  if (!header.device.empty()) object["device"] = Text(header.device);
  // The hash goes in only with a size, and DecodeHeader asks for both or neither.
  if (header.imageSize) {
    object["imageSize"] = static_cast<qint64>(*header.imageSize);
    object["imageSha256"] = Text(header.imageSha256);
  }
  if (!header.start.empty()) object["start"] = Text(header.start);
  return object;
}

// Expects a fresh header: optional keys that are absent leave its members as they were, and a
// failed decode can leave it partly filled.
bool DecodeHeader(const QJsonObject& object, TraceHeader& header, std::string& error) {
  if (object.value("format").toString() != kFormatName) {
    error = std::string("not a trace: the first line has no \"format\": \"") + kFormatName + "\"";
    return false;
  }
  // A version that is missing or not a whole number reads as 0 and is refused like any other
  // mismatch. This comes before the other fields, whose meaning depends on it.
  const int version = object.value("version").toInt(0);
  if (version != kFormatVersion) {
    error = "trace format version " + std::to_string(version) + ", this program reads version " +
            std::to_string(kFormatVersion);
    return false;
  }
  FieldReader fields(object);
  fields.String("tool", header.tool);
  fields.String("toolVersion", header.toolVersion);
  fields.String("link", header.link);
  fields.String("job", header.job);
  fields.String("port", header.port, false);
  fields.String("baud", header.baud, false);
  fields.String("device", header.device, false);
  fields.String("start", header.start, false);
  if (object.contains("imageSize")) {
    std::uint64_t size = 0;
    fields.Int("imageSize", size, kLargestImage);
    fields.String("imageSha256", header.imageSha256);
    header.imageSize = size;
  }
  // These checks on content run only while no field has failed, so that a missing link is reported
  // as missing and not as a wrong value.
  if (!fields.Failed() && header.link != "serial" && header.link != "usb") {
    error = "\"link\" must be serial or usb";
    return false;
  }
  if (!fields.Failed() && header.imageSize && !IsSha256Text(header.imageSha256)) {
    error = "\"imageSha256\" must be 64 lowercase hex digits";
    return false;
  }
  error = fields.Error();
  return !fields.Failed();
}

QJsonObject EncodeEvent(const TraceEvent& event) {
  QJsonObject object{{"event", KindName(event.kind)}, {"t", static_cast<qint64>(event.t)}};
  // Decides below which of the link-specific keys are written; DecodeEvent makes the same choice
  // from the same number.
  const bool usb = event.channel != 0;
  if (usb) object["channel"] = event.channel;
  const auto hex = [&] { object["hex"] = QString::fromLatin1(HexOf(event.bytes)); };
  const auto duration = [&] { object["took"] = static_cast<qint64>(event.took); };
  switch (event.kind) {
    case EventKind::Open:
      object["path"] = Text(event.path);
      object["ok"] = event.ok;
      duration();
      if (usb) object["access"] = event.access == HidAccess::Read ? "read" : "write";
      if (!event.error.empty()) object["error"] = Text(event.error);
      break;
    case EventKind::Baud:
      object["rate"] = event.rate;
      object["ok"] = event.ok;
      break;
    case EventKind::Write:
      hex();
      duration();
      if (usb) object["ok"] = event.ok;
      // Left out when the whole buffer was sent; the decoder then takes the number of bytes as
      // asked.
      if (!usb && event.asked != event.bytes.size()) object["asked"] = static_cast<qint64>(event.asked);
      break;
    case EventKind::Read:
      hex();
      duration();
      if (usb) {
        if (event.outcome != ReadOutcome::Report) {
          for (const auto& [value, name] : kOutcomeNames)
            if (value == event.outcome) object["outcome"] = name;
        }
        // Present only when the report was not kept whole: 9 bytes kept of a 33-byte report are
        // written with size 33.
        if (event.size != event.bytes.size()) object["size"] = static_cast<qint64>(event.size);
      } else {
        object["want"] = static_cast<qint64>(event.asked);
        object["limit"] = static_cast<qint64>(event.limitMs);
        object["waited"] = event.waited;
      }
      break;
    case EventKind::Discard:
      hex();
      duration();
      break;
    case EventKind::Enumerate: {
      QJsonArray paths;
      for (const std::string& path : event.paths) paths.append(Text(path));
      object["paths"] = paths;
      break;
    }
    case EventKind::Probe:
      object["path"] = Text(event.path);
      object["ok"] = event.ok;
      duration();
      PutAttributes(object, event.attributes);
      break;
    case EventKind::Attributes:
      object["ok"] = event.ok;
      PutAttributes(object, event.attributes);
      break;
    case EventKind::Arrival:
    case EventKind::Removal:
      object["path"] = Text(event.path);
      break;
    // Only the time and, on USB, the channel are written. The duration of a close is not stored
    // and reads back as 0.
    case EventKind::Close:
    case EventKind::End:
      break;
  }
  return object;
}

bool DecodeEvent(const QJsonObject& object, TraceEvent& event, std::string& error) {
  // Clears what an earlier decode left, so a reused event cannot carry over old fields or paths.
  event = {};
  FieldReader fields(object);
  // With an unknown name the kind stays End, so the switch reads nothing more and the error about
  // the name is the one returned.
  fields.Named("event", kKindNames, event.kind);
  fields.Time("t", event.t);
  // Must be read before the switch, since it settles which keys are required and how many bytes
  // are allowed.
  fields.Int("channel", event.channel, kLargestChannel, false);
  const bool usb = event.channel != 0;
  // A USB event's bytes are one report; a serial call's are bounded by its line.
  const std::size_t mostBytes = usb ? kLargestReport : kLongestLine;
  switch (event.kind) {
    case EventKind::Open: {
      fields.String("path", event.path);
      fields.Bool("ok", event.ok);
      fields.Time("took", event.took);
      fields.String("error", event.error, false);
      if (usb) {
        std::string access;
        fields.String("access", access);
        // Tested here because the reader only knows that the value is a text. If an earlier field
        // has failed, that error is left to be reported at the end.
        if (!fields.Failed() && access != "read" && access != "write") {
          error = "\"access\" must be read or write";
          return false;
        }
        event.access = access == "read" ? HidAccess::Read : HidAccess::Write;
      }
      break;
    }
    case EventKind::Baud:
      fields.Int("rate", event.rate, kFastestRate);
      fields.Bool("ok", event.ok);
      break;
    case EventKind::Write:
      fields.Hex("hex", event.bytes, mostBytes);
      fields.Time("took", event.took);
      if (usb) {
        fields.Bool("ok", event.ok);
      } else {
        // The default goes in first, and the optional read replaces it only if the key is there.
        // The size of a USB read below works the same way.
        event.asked = event.bytes.size();
        fields.Int("asked", event.asked, kLargestTransfer, false);
      }
      break;
    case EventKind::Read:
      fields.Hex("hex", event.bytes, mostBytes);
      fields.Time("took", event.took);
      if (usb) {
        if (object.contains("outcome")) fields.Named("outcome", kOutcomeNames, event.outcome);
        event.size = event.bytes.size();
        fields.Int("size", event.size, kLargestReport, false);
      } else {
        // All three are required on a serial read, because the replay plan places the bytes by
        // whether the read waited and whether it was filled.
        fields.Int("want", event.asked, kLargestTransfer);
        fields.Int("limit", event.limitMs, kLongestLimitMs);
        fields.Bool("waited", event.waited);
      }
      break;
    case EventKind::Discard:
      fields.Hex("hex", event.bytes, mostBytes);
      fields.Time("took", event.took);
      break;
    case EventKind::Enumerate:
      fields.Paths("paths", event.paths);
      break;
    case EventKind::Probe:
      fields.String("path", event.path);
      fields.Bool("ok", event.ok);
      fields.Time("took", event.took);
      fields.Attributes(event.attributes);
      break;
    case EventKind::Attributes:
      fields.Bool("ok", event.ok);
      fields.Attributes(event.attributes);
      break;
    case EventKind::Arrival:
    case EventKind::Removal:
      fields.String("path", event.path);
      break;
    case EventKind::Close:
    case EventKind::End:
      break;
  }
  // Empty when every field was read, so a successful decode also clears the caller's error text.
  error = fields.Error();
  return !fields.Failed();
}

}  // namespace corvane::trace
