#pragma once
// Ctrl-C, Ctrl-Break and the console window's closing on Windows, as the stop
// signals are on Linux: each reaches the main thread's event loop, where the
// job is asked to stop. SIGINT stands for Ctrl-C, SIGTERM for the others, so
// the exit statuses are the same on both systems.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <mutex>
#include <utility>

namespace {

// The log goes out as the window's log has it: "\r\n" stays "\r\n" (the C
// library's text mode would make it "\r\r\n"). The progress bar's escape
// sequences need the console's terminal mode.
void PrepareConsole() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (error != INVALID_HANDLE_VALUE && GetConsoleMode(error, &mode))
    SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

std::mutex stopMutex;
std::function<void(int)> onStop;  // set by Watch, on the main thread
int pendingStop = 0;              // a stop that came before Watch

void DeliverStop(int number) {
  std::lock_guard lock(stopMutex);
  if (!onStop) {
    if (!pendingStop) pendingStop = number;
    return;
  }
  QMetaObject::invokeMethod(QCoreApplication::instance(), [number] { onStop(number); }, Qt::QueuedConnection);
}

// Runs on a thread the system starts for the event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      DeliverStop(SIGINT);
      return TRUE;
    case CTRL_BREAK_EVENT:
      DeliverStop(SIGTERM);
      return TRUE;
    case CTRL_CLOSE_EVENT:
      // The system ends the process once this returns: wait here, and the
      // process ends when the stopped job has let main return.
      DeliverStop(SIGTERM);
      Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

class StopSignals {
 public:
  bool Prepare() {
    PrepareConsole();
    return SetConsoleCtrlHandler(&OnConsoleEvent, TRUE) != 0;
  }

  // From now on each stop calls `onSignal` on this thread.
  template <typename OnSignal>
  void Watch(OnSignal onSignal) {
    int pending = 0;
    {
      std::lock_guard lock(stopMutex);
      onStop = onSignal;
      pending = std::exchange(pendingStop, 0);
    }
    if (pending) DeliverStop(pending);
  }
};

}  // namespace
