#pragma once

#include <QDateTime>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hid/hid_bus.h"
#include "jobs/job_event.h"
#include "jobs/job_request.h"

namespace corvane::report {

// The schema's name and version, the first field of every record. A change
// that a reader of the old records would misread gets a new number.
// Version 2 only added fields to version 1's.
inline constexpr char kReportSchema[] = "corvane-report-2";

// An image's size and SHA-256: of the bytes a job read to send it, or of the
// file as it was when the run started.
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
  // The device the target stands for: serial, the port's device; USB, the
  // path the job opened (or was named). "" when none was found.
  std::string device;
  HidPlacement placement;  // USB: the unit's serial number and plug position, where the system gives them
  std::string runId;       // the same in every record of one run
  std::string station;     // --station NAME; "" when none was asked for
  int attempt = 1;         // which attempt at the unit this was: 1, then 2 for its first retry, ...
};

// What every record of a run has in common: the target as given, and its
// job's link, rate, kind, image and device as far as the request names it.
ReportRecord RunRecord(const std::string& target, const JobRequest& request);

// A new run's id: 128 random bits as a UUID ("6f1c...-...").
std::string NewRunId();

// A USB device's port chain as the system names it, bus first ("1-1.4");
// "" when the system did not say where it is plugged.
std::string PortChain(const HidPlacement& placement);

// The record as one line of JSON Lines, "\n" included.
std::string ReportLine(const ReportRecord& record);

// A time as ISO 8601 with its offset from UTC and milliseconds
// ("2026-03-02T14:05:09.120+01:00").
std::string IsoTime(const QDateTime& time);

// Gathers what a record holds from one job's events: the log lines, what
// --verbose would say on standard error, the image the job sent, how much of
// it the device has taken, and when the job ended.
class ReportCollector {
 public:
  // `startImage`: the file as it was when the run started, for a job that
  // ends before it has read the whole image.
  explicit ReportCollector(ImageFacts startImage) : startImage_(std::move(startImage)) {}
  void OnJobEvent(const JobEvent& event);
  // The bytes the job read to send, once it has read them all; until then
  // the file as it was when the run started.
  const ImageFacts& Image() const { return sentImage_ ? *sentImage_ : startImage_; }
  // Whole blocks the device acknowledged, up to the image's size.
  std::uint64_t BytesSent() const;
  const std::vector<std::string>& Log() const { return log_; }
  const std::vector<std::string>& Reason() const { return reason_; }
  // When the job ended, as it said itself; nullopt before.
  const std::optional<QDateTime>& End() const { return end_; }

 private:
  ImageFacts startImage_;
  std::optional<ImageFacts> sentImage_;
  std::optional<QDateTime> end_;
  std::uint32_t blocksThrough_ = 0;
  bool succeeded_ = false;
  std::vector<std::string> log_;
  std::vector<std::string> reason_;
};

// A target's record once its job has ended: what `collector` gathered, when
// the job ran and its result.
ReportRecord FinishedRecord(const std::string& target, const JobRequest& request, const ReportCollector& collector,
                            const QDateTime& start, const QDateTime& end, const std::string& result);

// A target's closing line when the run has several: its result, and what of
// its image the device took in the job's time ("[COM3] success: 512 of 512
// bytes in 1.2 s\r\n").
std::string SummaryLine(const std::string& target, const std::string& result, const ReportCollector& collector,
                        const QDateTime& start, const QDateTime& end);

// The report file, opened for appending before any device is touched (a
// regular file only: see OpenOutputFile). Each record goes out in one write
// under an exclusive lock, and a write that falls short is cut off again, so
// the file never holds half a record, even with several runs appending to it.
class ReportFile {
 public:
  ReportFile() = default;
  ~ReportFile();
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  bool Open(const std::string& path, std::string& error);
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }

  enum class Appended { Written, Busy, Failed };
  // Appends `line` if the lock can be had at once; never waits for it (Busy:
  // another program holds it). Failed, with the reason, when the file did not
  // take the whole line.
  Appended TryAppend(const std::string& line, std::string& error);

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace corvane::report
