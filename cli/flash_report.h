#pragma once

#include <QDateTime>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jobs/job_event.h"

namespace corvane::cli {

// The schema's name and version, the first field of every record. A change
// that a reader of the old records would misread gets a new number.
inline constexpr char kReportSchema[] = "corvane-report-1";

// The image as it was when the run started.
struct ImageFacts {
  std::optional<std::uint64_t> size;  // nullopt: it could not be read
  std::string sha256;                 // lowercase hex; "" when it could not be read
};
ImageFacts ReadImageFacts(const std::string& path);

// One target's record: what a production line keeps of one flash.
struct ReportRecord {
  std::string target;  // as given: COM3, /dev/ttyUSB0, a USB device's path
  std::string link;    // "serial" or "usb"
  std::string baud;    // serial only
  std::string job;     // "application" or "bootloader"
  std::string imagePath;
  ImageFacts image;
  QDateTime start;
  QDateTime end;
  std::uint64_t bytesSent = 0;
  std::string result;  // "success", "failed" or "interrupted"
  std::vector<std::string> log;
  std::vector<std::string> reason;
};

// The record as one line of JSON Lines, "\n" included.
std::string ReportLine(const ReportRecord& record);

// A time as ISO 8601 with its offset from UTC and milliseconds
// ("2026-03-02T14:05:09.120+01:00").
std::string IsoTime(const QDateTime& time);

// Gathers what a record holds from one job's events: the log lines, what
// --verbose would say on standard error, and how much of the image the
// device has taken.
class ReportCollector {
 public:
  explicit ReportCollector(std::optional<std::uint64_t> imageSize) : imageSize_(imageSize) {}
  void OnJobEvent(const JobEvent& event);
  // Whole blocks the device acknowledged, up to the image's size.
  std::uint64_t BytesSent() const;
  const std::vector<std::string>& Log() const { return log_; }
  const std::vector<std::string>& Reason() const { return reason_; }

 private:
  std::optional<std::uint64_t> imageSize_;
  std::uint32_t blocksThrough_ = 0;
  bool succeeded_ = false;
  std::vector<std::string> log_;
  std::vector<std::string> reason_;
};

// The report file, opened for appending before any device is touched. Each
// record goes out in one write under an exclusive lock, and a write that
// falls short is cut off again, so the file never holds half a record, even
// with several runs appending to it.
class ReportFile {
 public:
  ReportFile() = default;
  ~ReportFile();
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  bool Open(const std::string& path, std::string& error);
  bool IsOpen() const { return fd_ >= 0; }
  bool Append(const std::string& line, std::string& error);

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace corvane::cli
