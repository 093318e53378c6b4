#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "hid/hid_bus.h"
#include "jobs/event.h"

namespace corvane {

// The device the link looks for: all three must be equal.
inline constexpr std::uint16_t kTargetVendorId = 0x8865;
inline constexpr std::uint16_t kTargetProductId = 0x8856;
inline constexpr std::uint16_t kTargetReleaseNumber = 0x0200;

// Output report: report id 0, command code, 32 payload bytes.
inline constexpr std::size_t kHidOutputReportSize = 34;
// Input report: report id 0, reply code, count, 30 bytes of text.
inline constexpr std::size_t kHidInputReportSize = 33;
inline constexpr std::size_t kHidChunkSize = 32;

// Every wait on the device is bounded by this: long enough for a technician to
// unplug the device and plug it back in (the link then carries on by itself),
// short enough that a device that has gone for good ends the job with a clear
// message instead of blocking every further upgrade.
inline constexpr std::chrono::milliseconds kHidDeviceWaitLimit{30000};

// The one USB link. The handles of the platform are channels here: a closed
// channel is cancelled and dropped, and the last holder (a pending read or
// write on another thread) releases it, so no channel is used after it is
// closed. Writes complete synchronously within their limit, so there is no
// write event or completion record; the read event is the listener's wake-up.
struct HidLink {
  explicit HidLink(std::shared_ptr<HidBus> bus);
  ~HidLink();
  HidLink(const HidLink&) = delete;
  HidLink& operator=(const HidLink&) = delete;

  std::shared_ptr<HidBus> bus;

  // Read handle and write handle: set and cleared on the UI thread, copied out
  // by the listener and the job under the mutex.
  mutable std::mutex handleMutex;
  std::shared_ptr<HidChannel> readHandle;
  std::shared_ptr<HidChannel> writeHandle;

  // 1 while the link is open. Set after both handles are in place, cleared
  // before they are closed.
  std::atomic<int> connected{0};
  // The matched interface's path; kept after removal so that its return is
  // recognised. UI thread only.
  std::string devicePath;
  // Manual-reset: set when the link has been opened (and to stop the
  // listener); cleared by the listener at the start of each pass.
  Event readEvent{Event::ResetMode::Manual};

  // Never cleared: each send overwrites only its own bytes. One job at a time.
  std::array<std::uint8_t, kHidOutputReportSize> outputReport{};
  // Filled by the listener's reads; listener thread only.
  std::array<std::uint8_t, kHidInputReportSize> inputReport{};
};

std::shared_ptr<HidChannel> ReadHandleOf(const HidLink& link);
std::shared_ptr<HidChannel> WriteHandleOf(const HidLink& link);

// 1 when the attributes are the target device's, else 0.
int IsTargetDevice(const HidAttributes& attributes);

// Reads the attributes of one enumerated interface into `attributes` and its
// path into the link's device path: 1. When they cannot be read the path is
// cleared: 0.
int ProbeHidInterface(HidLink& link, const std::string& interfacePath, HidAttributes& attributes);

// "" when the bus's last scan skipped nothing, else "; skipped: " and why.
std::string SkippedDevicesNote(HidBus& bus);

// Finds the first target device in enumeration order and opens it for reading
// and for writing: 1, the link connected and the listener woken. 0 when none
// matched or an open failed (the link is then not connected). UI thread.
int OpenHidDevice(HidLink& link);

// The senders: fill the output report (bytes 0 and 1, then the sender's own
// payload bytes) and write all 34 bytes. A send made while the link is down
// waits for it to come back; false when the report had not gone out within
// `limit`. Job thread, one job at a time.
bool SendHidCommand(HidLink& link, std::uint8_t code,
                    std::chrono::milliseconds limit = kHidDeviceWaitLimit);
bool SendHidValue(HidLink& link, std::uint32_t value,
                  std::chrono::milliseconds limit = kHidDeviceWaitLimit);
bool SendHidChunk(HidLink& link, const std::uint8_t* data,
                  std::chrono::milliseconds limit = kHidDeviceWaitLimit);

// Arrival of the stored path reopens a disconnected link and wakes the
// listener (ignored while connected), but only when the device now under that
// path is the target device; removal of it closes a connected link. Paths
// compare exactly. Returns 1 for every event. UI thread.
int OnHidDeviceChange(HidLink& link, HidDeviceEvent event, const std::string& path);

// Clears the connected flag, then cancels and drops both handles. The device
// path stays. UI thread.
void CloseHidLink(HidLink& link);

// From any thread, when a transfer on `channel` has failed for good: while
// that channel is still one of the link's, the link counts as disconnected,
// so the next arrival or the next job opens it anew. The handles themselves
// are dropped on the UI thread, by that reopening.
void MarkHidLinkBroken(HidLink& link, const HidChannel& channel);

}  // namespace corvane
