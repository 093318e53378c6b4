#pragma once

#include <chrono>
#include <functional>

#include "jobs/job_cancel.h"
#include "jobs/job_event.h"
#include "jobs/job_request.h"

namespace corvane {

class SerialLink;

// How a job sleeps between its steps; tests pass a faster or recording one.
using SleepFunction = std::function<void(std::chrono::milliseconds)>;
void RealSleep(std::chrono::milliseconds duration);

// A serial upgrade job, run straight through on the calling thread: the
// request's image over its port and rate, every step reported to `events`.
// A cancel (if any) stops it before its next request to the device. True
// when it ended with "Update Success.".
bool RunSerialJob(const JobRequest& request, SerialLink& link, const JobEvents& events,
                  const SleepFunction& sleep = RealSleep, const JobCancel* cancel = nullptr);

}  // namespace corvane
