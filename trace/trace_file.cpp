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

}  // namespace

bool ReadTrace(const std::string& path, Trace& trace, std::string& error) {
  trace = {};
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  std::string line;
  int number = 0;
  const auto fail = [&](const std::string& why) {
    error = path + ": line " + std::to_string(number) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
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
    error = path + ": empty, not a trace";
    return false;
  }
  return true;
}

}  // namespace corvane::trace
