#pragma once

#include <chrono>
#include <functional>

#include "hid/hid_link.h"
#include "jobs/image_file.h"

class QThread;

namespace corvane {

class UpgradeHost;

// The USB upgrade jobs, run on the calling thread: state machines moved by the
// device's replies, which the HID listener hands to the kind's UsbJobSlot. The
// boot loader job has the boot loader window as host, the application job the
// main window. Each sets UpgradeMode first and back to 0 last. Every send and
// every wait for a reply is bounded by `waitLimit`; past it the job logs
// "Error: Device does not answer!!!" and aborts.
void UsbBootLoaderJob(UpgradeHost& host, HidLink& link,
                      std::chrono::milliseconds waitLimit = kHidDeviceWaitLimit);
void UsbApplicationJob(UpgradeHost& host, HidLink& link,
                       std::chrono::milliseconds waitLimit = kHidDeviceWaitLimit);

// The USB branch of a window's Upgrade command, on the UI thread, after the
// window has cleared its log and taken its controls' values. Connects the
// program's link when it is not ("Error: Can't open communication port!!!"
// when no device opens), then, only while no job of either kind and link
// runs, claims UpgradeMode and starts the kind's job on a thread of its own.
// nullptr when nothing was started. `host` must outlive the job; `onFinished`
// runs on this thread after the job's thread has ended.
QThread* StartUsbJob(ImageKind kind, UpgradeHost& host, std::function<void()> onFinished = {},
                     std::chrono::milliseconds waitLimit = kHidDeviceWaitLimit);

}  // namespace corvane
