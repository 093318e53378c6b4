#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "jobs/image_file.h"
#include "jobs/job_cancel.h"
#include "jobs/job_event.h"
#include "jobs/job_request.h"
#include "serial/serial_link.h"

namespace corvane {

// How a job sleeps between its steps; tests pass a faster or recording one.
using SleepFunction = std::function<void(std::chrono::milliseconds)>;
void RealSleep(std::chrono::milliseconds duration);

// Everything in which the two serial jobs (boot loader, application) differ.
struct SerialJobProfile;

// A serial upgrade job, run straight through on the calling thread by Run():
// the request's image over its port and rate, every step reported to
// `events`. A cancel (if any) stops it before its next request to the device.
class SerialJob {
 public:
  SerialJob(const JobRequest& request, SerialLink& link, JobEvents events, SleepFunction sleep = RealSleep,
            const JobCancel* cancel = nullptr);
  SerialJob(const SerialJob&) = delete;
  SerialJob& operator=(const SerialJob&) = delete;

  // True when the job ended with "Update Success.".
  bool Run();

 private:
  void Log(std::string text) { events_(JobEvent::Log(std::move(text))); }
  void Diagnose(std::string detail) { events_(JobEvent::Diagnosis(std::move(detail))); }
  void Fail(JobFailure failure, std::string reason) { events_(JobEvent::Reason(std::move(reason), failure)); }
  void Request(std::uint8_t command);
  bool ReadReply(std::uint8_t expected, const char* after);
  bool CheckReply(std::optional<std::uint8_t> answer, std::uint8_t expected, const char* after);
  void LogVersionLine();
  bool Cancelled();
  const char* RunSteps();
  bool SendBlock(std::span<const std::uint8_t> data, std::uint32_t number);

  const SerialJobProfile& profile_;
  const JobRequest request_;
  SerialLink& link_;
  const JobEvents events_;
  const SleepFunction sleep_;
  const JobCancel* const cancel_;
  ImageFile image_;
  // What the device answers: a reply byte, or its version text.
  std::array<std::uint8_t, kReceiveBufferSize> received_{};
  std::array<std::uint8_t, kBlockSize> block_{};
};

}  // namespace corvane
