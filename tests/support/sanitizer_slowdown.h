#pragma once

namespace corvane::testing {

// How many times slower the program's own work runs in this build: the
// sanitizers check every memory access (ThreadSanitizer every one between
// threads too). A bound on how long a job takes scales its allowance for the
// work by this; time the job spends waiting on a time-out or a sleep runs at
// the clock's pace in any build and is not scaled.
#if defined(__SANITIZE_THREAD__)
inline constexpr int kSanitizerSlowdown = 10;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr int kSanitizerSlowdown = 3;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr int kSanitizerSlowdown = 10;
#elif __has_feature(address_sanitizer)
inline constexpr int kSanitizerSlowdown = 3;
#else
inline constexpr int kSanitizerSlowdown = 1;
#endif
#else
inline constexpr int kSanitizerSlowdown = 1;
#endif

}  // namespace corvane::testing
