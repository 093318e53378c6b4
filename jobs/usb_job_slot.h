#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "hid/hid_link.h"
#include "jobs/event.h"
#include "jobs/image_file.h"

namespace corvane {

enum UsbJobState : int {
  kStateStart = 0,  // also: idle
  kStateVersionReceived = 1,
  kStateSelectTarget = 2,
  kStateSendSize = 3,
  kStateSendData = 4,
  kStateSuccess = 5,
  kStateAbort = 6,
};

// The hand-over point between the HID listener and one kind of USB job.
struct UsbJobSlot {
  std::atomic<int> state{kStateStart};
  // Set by the job from its first step until just before its end steps; the
  // listener delivers replies only while it is set (never to a serial job, nor
  // to a job that is closing).
  std::atomic<bool> jobRunning{false};
  // Held by the listener while it hands a reply over (state, copy, wake) and by
  // the job while it changes jobRunning, so no reply lands after the job's end.
  std::mutex handOverMutex;
  // The input report (report-id byte first) of the reply last handed over; the
  // job reads it under handOverMutex after waking (the version line).
  std::array<std::uint8_t, kHidInputReportSize> reply{};
  // Replies handed over since the job started, under handOverMutex. The job
  // counts the replies it has taken: one more than that answers its last
  // report, and any beyond are surplus (a doubled or late reply), which never
  // counts for a report sent after it came.
  std::uint64_t replies = 0;
  // Latched under handOverMutex when a reply "8" is handed over: a refusal
  // ends the job even when a later reply has replaced the state.
  bool refused = false;
  // Set by the listener after each state it stores; auto-reset, so a reply that
  // comes before the job waits is not lost.
  Event wake{Event::ResetMode::Auto};
};

// The boot loader slot (UpgradeMode 1) and the application slot (UpgradeMode 2).
UsbJobSlot& UsbJobSlotOf(ImageKind kind);
// The slot that UpgradeMode `mode` selects, or nullptr for any other value.
UsbJobSlot* UsbJobSlotForMode(int mode);

}  // namespace corvane
