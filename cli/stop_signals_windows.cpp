// The stop signals on Windows: the console's control events, which the
// system delivers on a thread it starts for each.
#include "cli/stop_signals.h"

#include "base/windows_api.h"
#include <fcntl.h>
#include <io.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <utility>

namespace corvane::cli {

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

// Process-wide, as the system's handler is.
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

}  // namespace

StopSignals::StopSignals() = default;
StopSignals::~StopSignals() = default;

bool StopSignals::Prepare() {
  PrepareConsole();
  return SetConsoleCtrlHandler(&OnConsoleEvent, TRUE) != 0;
}

void StopSignals::Watch(std::function<void(int)> onSignal) {
  int pending = 0;
  {
    std::lock_guard lock(stopMutex);
    onStop = std::move(onSignal);
    pending = std::exchange(pendingStop, 0);
  }
  if (pending) DeliverStop(pending);
}

const char* SignalName(int number) { return number == SIGINT ? "SIGINT" : "SIGTERM"; }

// Windows has no SIGPIPE: a write to a closed pipe just fails.
void IgnoreClosedOutput() {}

}  // namespace corvane::cli
