/*
 * Turns one job into one line of the report. ReportCollector folds the job's events into log
 * lines, reasons, image facts and progress; FinishedRecord joins these with the request;
 * ReportLine writes the record as JSON, and ReportFile appends the line under the file's lock.
 * FinishedRecord leaves run id, station, placement and attempt at their defaults, so they have to
 * be set before ReportLine is called.
 */
#include "report/report_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/output_file.h"
#include "base/version.h"
#include "report/whole_file_lock.h"
#include "jobs/image_file.h"
#include "jobs/log_text.h"

namespace corvane::report {

namespace {

// Device texts are single bytes of the system's code page: each byte keeps
// its own character (Latin-1), so a reader can get the exact bytes back.
QString DeviceText(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}
// The program's own texts (reasons, paths) are UTF-8.
QString OwnText(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A field that may be missing: null when it is.
QJsonValue OwnTextOrNull(const std::string& text) { return text.empty() ? QJsonValue() : QJsonValue(OwnText(text)); }

// The caller picks the decoding: DeviceText for log lines, OwnText for reasons.
QJsonArray Lines(const std::vector<std::string>& lines, QString (*convert)(const std::string&)) {
  QJsonArray array;
  for (const std::string& line : lines) array.append(convert(line));
  return array;
}

}  // namespace

ImageFacts ReadImageFacts(const std::string& path) {
  // Read as a job reads it to send it, so the figures are the same for the same bytes.
  ImageFile file;
  if (!file.Open(path)) return {};
  file.Measure();
  std::array<std::uint8_t, kBlockSize> block{};
  // The block contents are dropped; reading them all is what makes the byte count and hash
  // complete. A failure at any point returns empty facts, which the record shows as a null size
  // and a null hash.
  for (std::uint32_t number = 1; number <= file.Blocks(); ++number)
    if (!file.ReadNextBlock(block)) return {};
  if (!file.WholeRead()) return {};
  return {file.BytesRead(), file.Sha256()};
}

std::string IsoTime(const QDateTime& time) {
  // Qt's ISO format leaves the offset out for a plain local time, so the time is first given its
  // own offset as a fixed one.
  std::string text = time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs).toStdString();
  // Qt writes a zero offset as "Z"; every record spells its offset the same way.
  if (!text.empty() && text.back() == 'Z') text.replace(text.size() - 1, 1, "+00:00");
  return text;
}

ReportRecord RunRecord(const std::string& target, const JobRequest& request) {
  ReportRecord record;
  record.target = target;
  const bool usb = request.link == LinkKind::Usb;
  record.link = usb ? "usb" : "serial";
  // Baud stays empty for USB, and ReportLine turns that into null.
  if (!usb) record.baud = std::to_string(request.baudRate);
  record.job = request.kind == JobKind::BootLoader ? "bootloader" : "application";
  record.imagePath = request.imagePath;
  record.device = usb ? request.usbDevicePath : request.portDevice;
  return record;
}

std::string NewRunId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }

std::string PortChain(const HidPlacement& placement) {
  // Half a position would not identify a plug, so both parts are needed; the empty text becomes
  // null in the record.
  if (placement.usbBus.empty() || placement.portChain.empty()) return {};
  return placement.usbBus + "-" + placement.portChain;
}

ReportRecord FinishedRecord(const std::string& target, const JobRequest& request, const ReportCollector& collector,
                            const QDateTime& start, const QDateTime& end, const std::string& result) {
  ReportRecord record = RunRecord(target, request);
  record.image = collector.Image();
  record.start = start;
  record.end = end;
  // This count depends on whether the job succeeded, so the collector must have seen the Finished
  // event first.
  record.bytesSent = collector.BytesSent();
  record.result = result;
  record.log = collector.Log();
  record.reason = collector.Reason();
  return record;
}

std::string SummaryLine(const std::string& target, const std::string& result, const ReportCollector& collector,
                        const QDateTime& start, const QDateTime& end) {
  const auto& size = collector.Image().size;
  // Reached only when neither the job nor the read at the start of the run gave a size.
  if (!size) return "[" + target + "] " + result + ": the image could not be read\r\n";
  const double seconds = static_cast<double>(start.msecsTo(end)) / 1000.0;
  // Two 64-bit counts take at most 20 digits each, so the text fits; 1234 ms comes out as "1.2 s".
  char figures[96];
  std::snprintf(figures, sizeof figures, "%llu of %llu bytes in %.1f s",
                static_cast<unsigned long long>(collector.BytesSent()), static_cast<unsigned long long>(*size), seconds);
  return "[" + target + "] " + result + ": " + figures + "\r\n";
}

std::string ReportLine(const ReportRecord& record) {
  QJsonObject image;
  image["path"] = OwnText(record.imagePath);
  // JSON numbers are doubles here, exact up to 2^53 bytes.
  image["size"] = record.image.size ? QJsonValue(static_cast<double>(*record.image.size)) : QJsonValue();
  // The hash is tied to the size, so both are null together.
  image["sha256"] = record.image.size ? QJsonValue(QString::fromStdString(record.image.sha256)) : QJsonValue();

  QJsonObject object;
  object["schema"] = kReportSchema;
  object["target"] = OwnText(record.target);
  object["link"] = QString::fromStdString(record.link);
  object["baud"] = record.baud.empty() ? QJsonValue() : QJsonValue(record.baud.c_str());
  object["job"] = QString::fromStdString(record.job);
  object["image"] = image;
  object["start"] = QString::fromStdString(IsoTime(record.start));
  object["end"] = QString::fromStdString(IsoTime(record.end));
  object["duration_s"] = static_cast<double>(record.start.msecsTo(record.end)) / 1000.0;
  object["bytes_sent"] = static_cast<double>(record.bytesSent);
  object["result"] = QString::fromStdString(record.result);
  object["log"] = Lines(record.log, DeviceText);
  object["reason"] = Lines(record.reason, OwnText);
  QJsonObject tool;
  tool["name"] = "corvane-flash";
  tool["version"] = kProgramVersion;
  tool["commit"] = BuildCommit();
  object["tool"] = tool;
  object["device"] = OwnTextOrNull(record.device);
  object["run_id"] = QString::fromStdString(record.runId);
  // Unlike the fields above, a station that was not asked for is left out altogether instead of
  // being null.
  if (!record.station.empty()) object["station"] = OwnText(record.station);
  object["usb_serial_number"] = OwnTextOrNull(record.placement.serialNumber);
  object["usb_port_chain"] = OwnTextOrNull(PortChain(record.placement));
  object["attempt"] = record.attempt;
  // JSON escapes line breaks inside strings, so the added "\n" is the only one in the record and
  // marks its end.
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

void ReportCollector::OnJobEvent(const JobEvent& event) {
  switch (event.type) {
    case JobEvent::Type::Log: {
      std::string line = VisibleLogText(event.text);
      // The line end goes because each log line becomes its own array element.
      if (line.size() >= 2 && line.compare(line.size() - 2, 2, log_text::kLineEnd) == 0) line.resize(line.size() - 2);
      log_.push_back(std::move(line));
      break;
    }
    case JobEvent::Type::ProgressPos:
      // Block pos is being sent: the ones before it are through.
      if (event.value > 0) blocksThrough_ = event.value - 1;
      break;
    case JobEvent::Type::Diagnosis:
      // The prefix lets a reader of the record tell a warning from the other reasons, since both
      // share one list.
      reason_.push_back(event.note == JobEvent::Note::Warning ? "warning: " + event.text : event.text);
      break;
    case JobEvent::Type::Waiting:
      if (!event.text.empty()) reason_.push_back(event.text);
      break;
    case JobEvent::Type::ImageRead:
      sentImage_ = ImageFacts{event.value, event.text};
      break;
    case JobEvent::Type::Finished:
      succeeded_ = event.succeeded;
      // The event's own time is taken, not the time of handling, so a delay in delivering the
      // event does not lengthen the job.
      end_ = QDateTime::fromMSecsSinceEpoch(
          std::chrono::duration_cast<std::chrono::milliseconds>(event.at.time_since_epoch()).count());
      break;
    // Neither of these carries anything a record holds.
    case JobEvent::Type::ProgressRange:
    case JobEvent::Type::Updating:
      break;
  }
}

// If the job fails while block 3 is being sent, blocksThrough_ is 2 and two whole blocks are
// reported. The last block is counted through succeeded_, as no later position follows it. The cap
// keeps the figure within the image's size, and an unknown size gives 0.
std::uint64_t ReportCollector::BytesSent() const {
  const std::uint64_t size = Image().size.value_or(0);
  if (succeeded_) return size;
  return std::min<std::uint64_t>(static_cast<std::uint64_t>(blocksThrough_) * kBlockSize, size);
}

ReportFile::~ReportFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool ReportFile::Open(const std::string& path, std::string& error) {
  const Result<int> opened = OpenOutputFile(path, OutputMode::Append);
  if (!opened) {
    error = "cannot write the report " + path + ": " + opened.failure();
    return false;
  }
  fd_ = opened.value();
  path_ = path;
  return true;
}

ReportFile::Appended ReportFile::TryAppend(const std::string& line, std::string& error) {
  // Without an open report there is nothing to write, and Written lets the caller carry on as
  // usual.
  if (fd_ < 0) return Appended::Written;
  if (!TryLockWhole(fd_)) return Appended::Busy;
  // The size is taken under the lock, so no other run that respects the lock can append between
  // this and the write.
  struct stat before {};
  const bool sized = ::fstat(fd_, &before) == 0;
  const ssize_t written = ::write(fd_, line.data(), line.size());
  // Saved at once, because ftruncate and the unlock may overwrite errno.
  const int writeError = errno;
  const bool whole = written == static_cast<ssize_t>(line.size());
  // With 1000 bytes in the file and 300 of 500 written, this cuts it back to 1000. It must happen
  // before the unlock, or another run's record could be cut off too.
  if (!whole && written > 0 && sized) (void)!::ftruncate(fd_, before.st_size);
  UnlockWhole(fd_);
  if (whole) return Appended::Written;
  // A negative count carries a system error; a short one sets no errno, so it is reported as a
  // full disk.
  error = "the report " + path_ + " did not take a record: " +
          (written < 0 ? std::strerror(writeError) : "the disk is full");
  return Appended::Failed;
}

}  // namespace corvane::report
