/*
 * Builds the texts shown beside a job's log and the file name offered for saving it. The functions
 * keep nothing between calls, so the caller passes in what it knows of the job, such as whether
 * updating had started.
 */
#include "ui/job_outcome.h"

#include "jobs/failure_reasons.h"

namespace corvane::ui {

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
  return QStringLiteral("Update failed: %1.").arg(QString::fromStdString(FirstWords(reason, kFirstWordsLength)));
}

QString StallNotice(std::chrono::milliseconds waited, const std::string& what) {
  // A negative wait counts as zero, and the cast drops the fraction: 12900 ms gives 12 s.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::max(waited, std::chrono::milliseconds(0)));
  // `what` goes in last, so a "%1" inside it is not taken for a placeholder.
  return QStringLiteral("Stalled %1 s: %2").arg(seconds.count()).arg(QString::fromStdString(what));
}

QString StoppingNotice() { return QStringLiteral("Stopping the upgrade at its next step..."); }

QString SuggestedLogFileName(JobKind kind, LinkKind link, const std::string& portName, const QDateTime& at) {
  QString port = link == LinkKind::Usb ? QStringLiteral("USB") : QString::fromLocal8Bit(portName);
  // A device path gives its last part: "/dev/ttyUSB0" is "ttyUSB0".
  port = port.section(u'/', -1);
  QString safe;
  // isLetterOrNumber() also accepts letters outside ASCII, hence the second test. Each refused
  // character becomes one underscore.
  for (const QChar c : port) safe += (c.isLetterOrNumber() && c.unicode() < 128) || c == u'-' || c == u'_' ? c : u'_';
  // Reached with an empty port name or one that ends in a slash.
  if (safe.isEmpty()) safe = QStringLiteral("port");
  const QString job = kind == JobKind::BootLoader ? QStringLiteral("bootloader") : QStringLiteral("application");
  return QStringLiteral("corvane-%1-%2-%3.log").arg(job, safe, at.toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

}  // namespace corvane::ui
