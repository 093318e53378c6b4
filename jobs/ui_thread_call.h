#pragma once

#include <functional>

class QObject;

namespace corvane {

// The one way to run a call on the thread that owns `context` (the UI thread
// for every host): directly when already there, otherwise as a blocking queued
// call, so the caller waits until it is done. The owning thread must run an
// event loop (a modal window's loop counts).
void RunOnUiThread(QObject* context, const std::function<void()>& call);

}  // namespace corvane
