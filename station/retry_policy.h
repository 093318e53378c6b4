#pragma once

#include "jobs/failure_reasons.h"
#include "jobs/job_event.h"

namespace corvane::station {

// The one retry policy, of the station and of a run without --watch alike:
// a unit whose attempt `attempt` (from 1) failed this way is flashed again
// from the start while a retry may cure the failure and `retries` further
// attempts have not all been made.
inline bool AnotherAttempt(JobFailure failure, int attempt, int retries) {
  return RetryCanCure(failure) && attempt <= retries;
}

}  // namespace corvane::station
