#pragma once

#include <functional>

#include <memory>

#include "jobs/image_file.h"
#include "jobs/job_cancel.h"
#include "jobs/job_thread.h"

class QThread;

namespace corvane {

class SerialLink;
class UpgradeHost;

// The serial upgrade jobs, run straight through on the calling thread: the
// boot loader job with the boot loader window as host, the application job
// with the main window. Each sets UpgradeMode first and back to 0 last.
// A cancel (if any) stops the job before its next request to the device.
void SerialBootLoaderJob(UpgradeHost& host, SerialLink& link, const SleepFunction& sleep = RealSleep,
                         const JobCancel* cancel = nullptr);
void SerialApplicationJob(UpgradeHost& host, SerialLink& link, const SleepFunction& sleep = RealSleep,
                          const JobCancel* cancel = nullptr);

// Claims UpgradeMode for the kind's job and starts it on a thread of its own
// with the program's serial link. nullptr, and nothing started, when another
// job runs. `host` must outlive the job; `onFinished` runs on the starting
// thread after the job's thread has ended.
QThread* StartSerialJob(ImageKind kind, UpgradeHost& host, std::function<void()> onFinished = {},
                        SleepFunction sleep = RealSleep, std::shared_ptr<JobCancel> cancel = {});

}  // namespace corvane
