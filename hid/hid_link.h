#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "base/event.h"
#include "base/result.h"
#include "hid/hid_bus.h"

namespace corvane {

// Why HidLink::Open or OpenAt opened nothing, from what its scan saw.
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
  std::string skipped;  // "" when the scan skipped nothing, else "; skipped: " and why
};

// The USB link to one device, known by its attributes. The handles of the
// platform are channels here: a closed channel is cancelled and dropped, and
// the last holder (a pending read or write on another thread) releases it, so
// no channel is used after it is closed. Writes complete synchronously within
// their limit, so there is no write event or completion record; the read
// event is the listener's wake-up. It carries reports as bytes and knows
// nothing of what they mean.
class HidLink {
 public:
  HidLink(std::shared_ptr<HidBus> bus, HidAttributes target);
  ~HidLink();
  HidLink(const HidLink&) = delete;
  HidLink& operator=(const HidLink&) = delete;

  // Finds the first interface with the link's target attributes in
  // enumeration order and opens it for reading and for writing: the link
  // connected and the listener woken. Fails when none matched or an open
  // failed (the link is then not connected), with what the scan saw. UI
  // thread.
  Outcome<HidOpenFailure> Open();

  // Opens the interface at `path`, named by the user instead of found by a
  // scan, after the same identity check: it must be on the bus now and carry
  // the link's vendor, product and release. As Open otherwise; a path spelt
  // differently from the bus's own (a relative one, a link) is taken as the
  // interface it names, under the bus's spelling. UI thread.
  Outcome<HidOpenFailure> OpenAt(const std::string& path);

  // The attributes of one enumerated interface, its path kept as the
  // link's device path; nullopt, and the path cleared, when they cannot be
  // read.
  std::optional<HidAttributes> Probe(const std::string& interfacePath);

  // Writes one report. A write made while the link is down waits for it to
  // come back, calling `onWaitForDevice` (when given) once as that wait
  // begins; false when the report had not gone out within `limit`. One writer
  // at a time.
  bool Write(std::span<const std::uint8_t> report, std::chrono::milliseconds limit,
             const std::function<void()>& onWaitForDevice = {});

  // Arrival of the stored path reopens a disconnected link and wakes the
  // listener (ignored while connected), but only when the device now under
  // that path has the target attributes; removal of it closes the link. Paths
  // compare exactly. UI thread.
  void OnDeviceChange(HidDeviceEvent event, const std::string& path);

  // Clears the connected flag, then cancels and drops both handles. The
  // device path stays. UI thread.
  void Close();

  // From any thread, when a transfer on `channel` has failed for good: while
  // that channel is still one of the link's, the link counts as
  // disconnected, so the next arrival or the next job opens it anew. The
  // handles themselves are dropped on the UI thread, by that reopening.
  void MarkBroken(const HidChannel& channel);

  // Told on the UI thread after the link has opened its handles (true) and
  // after it has dropped them (false). A job's claim on the device follows
  // it: a descriptor left open on a node whose device has gone keeps that
  // node's number from the device that comes back, which the link would then
  // never recognise. UI thread.
  void OnOpenChanged(std::function<void(bool open)> tell) { onOpenChanged_ = std::move(tell); }

  // The handles, copied out under the mutex by the listener and the job;
  // null while closed.
  std::shared_ptr<HidChannel> ReadHandle() const;
  std::shared_ptr<HidChannel> WriteHandle() const;
  // True while the link is open: set after both handles are in place,
  // cleared before they are closed. Any thread.
  bool Connected() const { return connected_; }
  // How many times the link has been opened: one more means the device came
  // back after a removal (or a failed transfer) since it was last looked at.
  // Any thread.
  std::uint32_t Opens() const { return opens_; }
  // The matched interface's path; kept after removal so that its return is
  // recognised. UI thread.
  const std::string& DevicePath() const { return devicePath_; }
  HidBus& Bus() const { return *bus_; }
  // Manual-reset: set when the link has been opened (and to stop the
  // listener); cleared by the listener at the start of each pass.
  Event& ReadEvent() { return readEvent_; }

 private:
  bool ReachesTarget(HidChannel& channel) const;
  bool OpenHandles();
  Outcome<HidOpenFailure> Failure(HidOpenFailure seen);

  const std::shared_ptr<HidBus> bus_;
  // The device the link looks for, and the only one it opens.
  const HidAttributes target_;
  // Set and cleared on the UI thread.
  mutable std::mutex handleMutex_;
  std::shared_ptr<HidChannel> readHandle_;
  std::shared_ptr<HidChannel> writeHandle_;
  std::atomic<bool> connected_{false};
  std::atomic<std::uint32_t> opens_{0};
  std::string devicePath_;
  Event readEvent_{Event::ResetMode::Manual};
  std::function<void(bool open)> onOpenChanged_;
};

}  // namespace corvane
