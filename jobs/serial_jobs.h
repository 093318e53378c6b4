#pragma once

#include <functional>

#include "jobs/image_file.h"
#include "jobs/job_thread.h"

class QThread;

namespace corvane {

class SerialLink;
class UpgradeHost;

// The serial upgrade jobs, run straight through on the calling thread: the
// boot loader job with the boot loader window as host, the application job
// with the main window. Each sets UpgradeMode first and back to 0 last.
void SerialBootLoaderJob(UpgradeHost& host, SerialLink& link, const SleepFunction& sleep = RealSleep);
void SerialApplicationJob(UpgradeHost& host, SerialLink& link, const SleepFunction& sleep = RealSleep);

// Claims UpgradeMode for the kind's job and starts it on a thread of its own
// with the program's serial link. nullptr, and nothing started, when another
// job runs. `host` must outlive the job; `onFinished` runs on the starting
// thread after the job's thread has ended.
QThread* StartSerialJob(ImageKind kind, UpgradeHost& host, std::function<void()> onFinished = {},
                        SleepFunction sleep = RealSleep);

}  // namespace corvane
