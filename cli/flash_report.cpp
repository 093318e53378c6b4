#include "cli/flash_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/file.h>
#endif

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <array>
#include <cerrno>
#include <cstring>

#include "base/output_file.h"
#include "jobs/image_file.h"
#include "jobs/log_text.h"

namespace corvane::cli {
namespace {

#ifdef _WIN32
// Other runs appending to the same report hold the lock while one record goes
// in. False only while another holds it.
bool TryLockWhole(int fd) {
  OVERLAPPED from{};
  return ::LockFileEx(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)),
                      LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &from) ||
         ::GetLastError() != ERROR_LOCK_VIOLATION;
}
void UnlockWhole(int fd) {
  OVERLAPPED from{};
  ::UnlockFileEx(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), 0, MAXDWORD, MAXDWORD, &from);
}
#else
// Other runs appending to the same report hold the lock while one record goes
// in. False only while another holds it: a file system without locks is
// written as before.
bool TryLockWhole(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK; }
void UnlockWhole(int fd) { ::flock(fd, LOCK_UN); }
#endif

}  // namespace

namespace {

// Device texts are single bytes of the system's code page: each byte keeps
// its own character (Latin-1), so a reader can get the exact bytes back.
QString DeviceText(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}
// The program's own texts (reasons, paths) are UTF-8.
QString OwnText(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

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
  for (std::uint32_t number = 1; number <= file.Blocks(); ++number)
    if (!file.ReadNextBlock(block)) return {};
  if (!file.WholeRead()) return {};
  return {file.BytesRead(), file.Sha256()};
}

std::string IsoTime(const QDateTime& time) {
  std::string text = time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs).toStdString();
  // Qt writes a zero offset as "Z"; every record spells its offset the same way.
  if (!text.empty() && text.back() == 'Z') text.replace(text.size() - 1, 1, "+00:00");
  return text;
}

std::string ReportLine(const ReportRecord& record) {
  QJsonObject image;
  image["path"] = OwnText(record.imagePath);
  image["size"] = record.image.size ? QJsonValue(static_cast<double>(*record.image.size)) : QJsonValue();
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
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

void ReportCollector::OnJobEvent(const JobEvent& event) {
  switch (event.type) {
    case JobEvent::Type::Log: {
      std::string line = VisibleLogText(event.text);
      if (line.size() >= 2 && line.compare(line.size() - 2, 2, log_text::kLineEnd) == 0) line.resize(line.size() - 2);
      log_.push_back(std::move(line));
      break;
    }
    case JobEvent::Type::ProgressPos:
      // Block pos is being sent: the ones before it are through.
      if (event.value > 0) blocksThrough_ = event.value - 1;
      break;
    case JobEvent::Type::Diagnosis:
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
      end_ = QDateTime::fromMSecsSinceEpoch(
          std::chrono::duration_cast<std::chrono::milliseconds>(event.at.time_since_epoch()).count());
      break;
    case JobEvent::Type::ProgressRange:
    case JobEvent::Type::Updating:
      break;
  }
}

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
  if (fd_ < 0) return Appended::Written;
  if (!TryLockWhole(fd_)) return Appended::Busy;
  struct stat before {};
  const bool sized = ::fstat(fd_, &before) == 0;
  const ssize_t written = ::write(fd_, line.data(), line.size());
  const int writeError = errno;
  const bool whole = written == static_cast<ssize_t>(line.size());
  if (!whole && written > 0 && sized) (void)!::ftruncate(fd_, before.st_size);
  UnlockWhole(fd_);
  if (whole) return Appended::Written;
  error = "the report " + path_ + " did not take a record: " +
          (written < 0 ? std::strerror(writeError) : "the disk is full");
  return Appended::Failed;
}

}  // namespace corvane::cli
