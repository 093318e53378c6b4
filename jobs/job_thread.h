#pragma once

#include <chrono>
#include <functional>

class QThread;

namespace corvane {

// How a job sleeps; tests pass a faster or recording one.
using SleepFunction = std::function<void(std::chrono::milliseconds)>;
void RealSleep(std::chrono::milliseconds duration);

// Runs `body` on a new QThread of its own. Once the body has ended,
// `onFinished` (if any) runs on the starting thread's event loop and the
// thread object deletes itself there.
QThread* StartJobThread(std::function<void()> body, std::function<void()> onFinished = {});

}  // namespace corvane
