#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "base/event.h"
#include "hid/hid_bus.h"

namespace corvane {

// The USB link to one device, known by its attributes. The handles of the
// platform are channels here: a closed channel is cancelled and dropped, and
// the last holder (a pending read or write on another thread) releases it, so
// no channel is used after it is closed. Writes complete synchronously within
// their limit, so there is no write event or completion record; the read
// event is the listener's wake-up. It carries reports as bytes and knows
// nothing of what they mean.
struct HidLink {
  HidLink(std::shared_ptr<HidBus> bus, HidAttributes target);
  ~HidLink();
  HidLink(const HidLink&) = delete;
  HidLink& operator=(const HidLink&) = delete;

  std::shared_ptr<HidBus> bus;
  // The device the link looks for, and the only one it opens.
  const HidAttributes target;

  // Read handle and write handle: set and cleared on the UI thread, copied out
  // by the listener and the job under the mutex.
  mutable std::mutex handleMutex;
  std::shared_ptr<HidChannel> readHandle;
  std::shared_ptr<HidChannel> writeHandle;

  // True while the link is open. Set after both handles are in place, cleared
  // before they are closed.
  std::atomic<bool> connected{false};
  // How many times the link has been opened: one more means the device came
  // back after a removal (or a failed transfer) since it was last looked at.
  std::atomic<std::uint32_t> opens{0};
  // The matched interface's path; kept after removal so that its return is
  // recognised. UI thread only.
  std::string devicePath;
  // Manual-reset: set when the link has been opened (and to stop the
  // listener); cleared by the listener at the start of each pass.
  Event readEvent{Event::ResetMode::Manual};
  // Told on the UI thread after the link has opened its handles (true) and
  // after it has dropped them (false). A job's claim on the device follows
  // it: a descriptor left open on a node whose device has gone keeps that
  // node's number from the device that comes back, which the link would then
  // never recognise.
  std::function<void(bool open)> onOpenChanged;
};

std::shared_ptr<HidChannel> ReadHandleOf(const HidLink& link);
std::shared_ptr<HidChannel> WriteHandleOf(const HidLink& link);

// Reads the attributes of one enumerated interface into `attributes` and its
// path into the link's device path. When they cannot be read the path is
// cleared and false returned.
bool ProbeHidInterface(HidLink& link, const std::string& interfacePath, HidAttributes& attributes);

// "" when the bus's last scan skipped nothing, else "; skipped: " and why.
std::string SkippedDevicesNote(HidBus& bus);

// Why OpenHidDevice opened nothing, from what its scan saw.
struct HidOpenFailure {
  enum class Kind {
    NoDevice,      // no interface with the target's vendor and product
    OtherRelease,  // one with the target's vendor and product but another release: `path`, `found`
    NotPermitted,  // the target, or an interface whose identity could not be read (`identified`
                   // false), that the user may not open: `path`, `error`
    OpenFailed,    // the target did not open, or was not the target once open: `path`, `error` (0: no errno)
    BusUnusable,   // the bus offers nothing: `problem`
    NotPresent,    // a named path that is no interface on the bus: `path`
    OtherDevice,   // a named path whose interface has another vendor or product: `path`, `found`
  };
  Kind kind = Kind::NoDevice;
  std::string path;
  HidAttributes found;
  bool identified = true;
  int error = 0;
  std::string problem;
  std::string skipped;  // SkippedDevicesNote of the scan
};

// Finds the first interface with the link's target attributes in enumeration
// order and opens it for reading and for writing: true, the link connected
// and the listener woken. False when none matched or an open failed (the link
// is then not connected), with what the scan saw in `failure` if given. UI
// thread.
bool OpenHidDevice(HidLink& link, HidOpenFailure* failure = nullptr);

// Opens the interface at `path`, named by the user instead of found by a
// scan, after the same identity check: it must be on the bus now and carry
// the link's vendor, product and release. As OpenHidDevice otherwise; a path
// spelt differently from the bus's own (a relative one, a link) is taken as
// the interface it names, under the bus's spelling. UI thread.
bool OpenHidDeviceAt(HidLink& link, const std::string& path, HidOpenFailure* failure = nullptr);

// Writes one report. A write made while the link is down waits for it to come
// back, calling `onWaitForDevice` (when given) once as that wait begins; false
// when the report had not gone out within `limit`. One writer at a time.
bool WriteHidReport(HidLink& link, std::span<const std::uint8_t> report, std::chrono::milliseconds limit,
                    const std::function<void()>& onWaitForDevice = {});

// Arrival of the stored path reopens a disconnected link and wakes the
// listener (ignored while connected), but only when the device now under that
// path has the target attributes; removal of it closes the link. Paths compare
// exactly. UI thread.
void OnHidDeviceChange(HidLink& link, HidDeviceEvent event, const std::string& path);

// Clears the connected flag, then cancels and drops both handles. The device
// path stays. UI thread.
void CloseHidLink(HidLink& link);

// From any thread, when a transfer on `channel` has failed for good: while
// that channel is still one of the link's, the link counts as disconnected,
// so the next arrival or the next job opens it anew. The handles themselves
// are dropped on the UI thread, by that reopening.
void MarkHidLinkBroken(HidLink& link, const HidChannel& channel);

}  // namespace corvane
