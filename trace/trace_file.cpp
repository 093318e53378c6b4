/*
 * Turns a recorded trace, one JSON object per line, into a Trace. The path overload opens the file
 * and hands the stream to the other one, which takes lines from NextLine, parses them with
 * ParseLine and decodes the first as the header and later ones as events. The first bad line ends
 * the read, and the events decoded before it stay in `trace`.
 */
#include "trace/trace_file.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace corvane::trace {

namespace {

bool ParseLine(const std::string& line, QJsonObject& object, std::string& error) {
  QJsonParseError parseError{};
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray(line.data(), static_cast<qsizetype>(line.size())), &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    error = "not JSON: " + parseError.errorString().toStdString();
    return false;
  }
  if (!document.isObject()) {
    error = "not a JSON object";
    return false;
  }
  object = document.object();
  return true;
}

// The next line of `in` into `line`, without its '\n'. A line longer than
// kLongestLine is not read past that.
enum class LineRead { Line, TooLong, End };
LineRead NextLine(std::istream& in, std::string& line) {
  line.clear();
  std::streambuf& bytes = *in.rdbuf();
  for (;;) {
    const int next = bytes.sbumpc();
    // A last line without '\n' still counts; only an end with nothing gathered is End.
    if (next == std::char_traits<char>::eof()) return line.empty() ? LineRead::End : LineRead::Line;
    if (next == '\n') return LineRead::Line;
    // Tested before the push, so a line of exactly kLongestLine bytes passes and one more byte
    // makes it TooLong.
    if (line.size() == kLongestLine) return LineRead::TooLong;
    line.push_back(static_cast<char>(next));
  }
}

}  // namespace

bool ReadTrace(const std::string& path, Trace& trace, std::string& error) {
  trace = {};
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  return ReadTrace(in, path, trace, error);
}

bool ReadTrace(std::istream& in, const std::string& name, Trace& trace, std::string& error) {
  trace = {};
  std::string line;
  std::size_t number = 0;
  const auto fail = [&](const std::string& why) {
    error = name + ": line " + std::to_string(number) + ": " + why;
    return false;
  };
  for (LineRead read; (read = NextLine(in, line)) != LineRead::End;) {
    ++number;
    if (read == LineRead::TooLong)
      return fail("longer than " + std::to_string(kLongestLine) + " bytes, more than a recording writes on a line");
    // Even an empty line after the end event is refused here, before it is parsed.
    if (trace.complete) return fail("an event after the end event");
    QJsonObject object;
    std::string why;
    if (!ParseLine(line, object, why)) return fail(why);
    if (number == 1) {
      if (!DecodeHeader(object, trace.header, why)) return fail(why);
      continue;
    }
    TraceEvent event;
    if (!DecodeEvent(object, event, why)) return fail(why);
    trace.complete = event.kind == EventKind::End;
    trace.events.push_back(std::move(event));
  }
  if (number == 0) {
    error = name + ": empty, not a trace";
    return false;
  }
  return true;
}

}  // namespace corvane::trace
