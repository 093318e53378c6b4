#pragma once

#include <QThread>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

#include "hid/hid_device_notifier.h"
#include "hid/hid_link.h"
#include "hid/hid_listener.h"
#include "jobs/job_cancel.h"
#include "jobs/job_event.h"
#include "jobs/job_request.h"
#include "jobs/serial_job.h"
#include "jobs/usb_job.h"
#include "jobs/usb_protocol.h"
#include "serial/serial_link.h"

class QObject;

namespace corvane {

class DeviceLock;

// What a session is made with. The bus and the ports are the program's to
// choose (its main picks their kind once), so a session is never made
// without them.
struct SessionOptions {
  SessionOptions(std::shared_ptr<HidBus> bus, SerialLink::PortFactory ports)
      : hidBus(std::move(bus)), serialPorts(std::move(ports)) {}

  // The USB devices.
  std::shared_ptr<HidBus> hidBus;
  SerialLink::PortFactory serialPorts;
  // The bound on every wait of a USB job for its device.
  std::chrono::milliseconds usbWaitLimit = kHidDeviceWaitLimit;
  // How the serial jobs sleep between their steps.
  SleepFunction sleep = RealSleep;
};

// Everything one upgrade at a time needs, with one owner: the serial link,
// the USB link with its listener and device notifications, the claim that
// lets one job run at a time, and the running job. Both windows of the
// program share one session, so the one-upgrade rule spans them; the command
// line, the benchmarks and each test build their own. Made, used and
// destroyed on one thread (the UI thread); the jobs and the listener run on
// threads of their own, which the session stops and joins in Stop().
class Session {
 public:
  using Options = SessionOptions;

  // Called with each of a job's events on the receiver's thread, in order.
  using EventHandler = std::function<void(const JobEvent&)>;

  explicit Session(Options options);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Starts the HID listener and follows device arrivals and removals on this
  // thread's event loop. Once; the USB jobs need it.
  void StartUsbLink();

  // The Upgrade command, after the window has taken its controls' values into
  // `request`: starts the request's job on a thread of its own, unless a job
  // of either kind runs on either link (then nothing happens: false, and
  // nothing is reported). A USB job first needs the link open and its device
  // to itself; when that fails, the reason and "Error: Can't open
  // communication port!!!" are reported (at once, to `handler`) and false
  // returned. The job's events go
  // to `handler` on `receiver`'s thread, the thread Start is called on,
  // queued, the last a Finished one.
  bool Start(const JobRequest& request, QObject* receiver, EventHandler handler,
             std::shared_ptr<JobCancel> cancel = {});

  // True from a Start that returned true until just before its job's Finished
  // event is sent.
  bool JobRunning() const { return claimed_; }

  // Joins the job's thread (every job ends within its bounds) and stops the
  // listener and the notifications. Called by the destructor; harmless twice.
  void Stop();

  HidLink& Hid() { return hidLink_; }
  SerialLink& Serial() { return serialLink_; }

 private:
  // The one-upgrade-at-a-time claim: taken by one test-and-claim, released
  // when it goes, on every path.
  class Claim {
   public:
    explicit Claim(std::atomic<bool>& claimed) : claimed_(&claimed) {}
    Claim(Claim&& other) noexcept : claimed_(std::exchange(other.claimed_, nullptr)) {}
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    ~Claim() {
      if (claimed_) *claimed_ = false;
    }

   private:
    std::atomic<bool>* claimed_;
  };
  std::optional<Claim> TryClaim();

  bool StartSerialJob(const JobRequest& request, Claim claim, JobEvents events, std::shared_ptr<JobCancel> cancel);
  bool StartUsbJob(const JobRequest& request, Claim claim, JobEvents events, std::shared_ptr<JobCancel> cancel);
  void RunOnJobThread(std::function<void()> body);
  void JoinJobThread();
  void OnHidReport(std::span<const std::uint8_t> report);

  const Options options_;
  SerialLink serialLink_;
  HidLink hidLink_;
  UsbSender usbSender_{hidLink_};
  HidListener listener_;
  std::unique_ptr<HidDeviceNotifier> notifier_;
  std::atomic<bool> claimed_{false};
  std::unique_ptr<QThread> jobThread_;
  // The USB job that runs, for the listener to hand reports to.
  std::mutex usbJobMutex_;
  UsbJob* usbJob_ = nullptr;
  // The running USB job's claim on its device, under usbJobMutex_.
  std::shared_ptr<DeviceLock> usbDeviceLock_;
};

}  // namespace corvane
