#include "ui/job_outcome.h"

#include <algorithm>

namespace corvane::ui {

namespace {

// Where the reason's first part ends: its first ": " or "; " outside
// parentheses, since a port is named with what it stands for in them
// ("COM1 (/dev/ttyS0: no port-map link) does not exist: ...").
std::size_t FirstPartEnd(const std::string& reason) {
  int depth = 0;
  for (std::size_t i = 0; i + 1 < reason.size(); ++i) {
    if (reason[i] == '(') ++depth;
    if (reason[i] == ')' && depth > 0) --depth;
    if (depth == 0 && (reason[i] == ':' || reason[i] == ';') && reason[i + 1] == ' ') return i;
  }
  return std::string::npos;
}

}  // namespace

std::string FirstWords(const std::string& reason) {
  std::string words = reason.substr(0, FirstPartEnd(reason));
  if (words.size() <= kFirstWordsLength) return words;
  const std::size_t room = kFirstWordsLength - 3;
  const std::size_t space = words.rfind(' ', room);
  words.resize(space == std::string::npos || space == 0 ? room : space);
  return words + "...";
}

std::string StoppedReason(bool updatingStarted) {
  if (updatingStarted) return "stopped on request: the device holds a partial image; flash the image again to recover it";
  return "stopped on request before the image was sent: the device keeps the image it had";
}

QString SuccessNotice(bool stopAsked) {
  if (stopAsked) return QStringLiteral("Update Success: the device had taken the whole image before the job could stop.");
  return QStringLiteral("Update Success: the device has taken the whole image.");
}

QString FailureNotice(const std::string& reason) {
  if (reason.empty()) return QStringLiteral("Update failed: see the log.");
  return QStringLiteral("Update failed: %1.").arg(QString::fromStdString(FirstWords(reason)));
}

QString StallNotice(std::chrono::milliseconds waited, const std::string& what) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::max(waited, std::chrono::milliseconds(0)));
  return QStringLiteral("Stalled %1 s: %2").arg(seconds.count()).arg(QString::fromStdString(what));
}

QString StoppingNotice() { return QStringLiteral("Stopping the upgrade at its next step..."); }

QString SuggestedLogFileName(JobKind kind, LinkKind link, const std::string& portName, const QDateTime& at) {
  QString port = link == LinkKind::Usb ? QStringLiteral("USB") : QString::fromLocal8Bit(portName);
  // A device path gives its last part: "/dev/ttyUSB0" is "ttyUSB0".
  port = port.section(u'/', -1);
  QString safe;
  for (const QChar c : port) safe += (c.isLetterOrNumber() && c.unicode() < 128) || c == u'-' || c == u'_' ? c : u'_';
  if (safe.isEmpty()) safe = QStringLiteral("port");
  const QString job = kind == JobKind::BootLoader ? QStringLiteral("bootloader") : QStringLiteral("application");
  return QStringLiteral("corvane-%1-%2-%3.log").arg(job, safe, at.toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

}  // namespace corvane::ui
