#pragma once

#include <chrono>
#include <functional>

#include <memory>

#include "hid/hid_link.h"
#include "jobs/image_file.h"
#include "jobs/job_cancel.h"

class QThread;

namespace corvane {

class UpgradeHost;

// The longest a job listens for a surplus reply after the answer to the last
// chunk, before it reports success.
inline constexpr std::chrono::milliseconds kMaxQuietAfterLastAnswer{500};

// The USB upgrade jobs, run on the calling thread: state machines moved by the
// device's replies, which the HID listener hands to the kind's UsbJobSlot. The
// boot loader job has the boot loader window as host, the application job the
// main window. Each sets UpgradeMode first and back to 0 last. Every send and
// every wait for a reply is bounded by `waitLimit`; past it the job logs
// "Error: Device does not answer!!!" and aborts.
// A cancel (if any) ends a wait for the device at once and stops the job.
void UsbBootLoaderJob(UpgradeHost& host, HidLink& link,
                      std::chrono::milliseconds waitLimit = kHidDeviceWaitLimit, JobCancel* cancel = nullptr);
void UsbApplicationJob(UpgradeHost& host, HidLink& link,
                       std::chrono::milliseconds waitLimit = kHidDeviceWaitLimit, JobCancel* cancel = nullptr);

// The USB branch of a window's Upgrade command, on the UI thread, after the
// window has cleared its log and taken its controls' values. Connects the
// program's link when it is not ("Error: Can't open communication port!!!"
// when no device opens), then, only while no job of either kind and link
// runs, claims UpgradeMode and starts the kind's job on a thread of its own.
// nullptr when nothing was started. `host` must outlive the job; `onFinished`
// runs on this thread after the job's thread has ended.
QThread* StartUsbJob(ImageKind kind, UpgradeHost& host, std::function<void()> onFinished = {},
                     std::chrono::milliseconds waitLimit = kHidDeviceWaitLimit,
                     std::shared_ptr<JobCancel> cancel = {});

}  // namespace corvane
