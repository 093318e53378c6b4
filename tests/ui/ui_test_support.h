#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <mutex>

#include "base/event.h"
#include "jobs/serial_job.h"
#include "session/session.h"
#include "tests/support/usb_fake_bus.h"
#include "tools/devsim/serial_device_sim.h"

class QFileDialog;


namespace corvane::ui::testing {

// A simulated device on a pseudo-terminal, reachable as a COMn name of the
// per-user port map while the object lives.
class DeviceOnComPort {
 public:
  explicit DeviceOnComPort(const std::string& comName, devsim::SerialDeviceOptions options = Fast());
  ~DeviceOnComPort();
  devsim::SerialDeviceSim& Device() { return device_; }
  bool Started() const { return started_; }

  // Unpaced and deaf to the line rate: the jobs in these tests do not wait
  // for the rate switch.
  static devsim::SerialDeviceOptions Fast();

 private:
  std::string link_;
  devsim::SerialDeviceSim device_;
  bool started_ = false;
};

// Job sleeps shortened to 20 ms: enough for an unpaced device's reply.
SleepFunction ShortSleep();

// A job sleep that holds the job at its `gateCall`-th sleep (from 1) until
// Open() is called; the other sleeps are short. The gate opens when it goes:
// declare it after the window whose job it holds.
class SleepGate {
 public:
  explicit SleepGate(int gateCall);
  ~SleepGate() { Open(); }
  SleepFunction Function() const;
  // True once the job waits at the gate.
  bool Reached() const { return state_->reached.IsSet(); }
  void Open() { state_->open.Set(); }

 private:
  struct State {
    int gateCall;
    std::atomic<int> calls{0};
    Event reached{Event::ResetMode::Manual};
    Event open{Event::ResetMode::Manual};
  };
  std::shared_ptr<State> state_;
};

// The program's session for a window test: an in-process HID bus, never the
// machine's, and job sleeps the test sets (ShortSleep at first, a SleepGate
// to hold a job) for the jobs it starts next.
class TestSession {
 public:
  TestSession();
  Session& Get() { return *session_; }
  operator Session&() { return *session_; }
  corvane::testing::FakeHidBus& Bus() { return *bus_; }
  const std::shared_ptr<corvane::testing::FakeHidBus>& BusPointer() const { return bus_; }
  void UseSleep(SleepFunction sleep);

 private:
  struct Sleep {
    std::mutex mutex;
    SleepFunction function;
  };
  std::shared_ptr<corvane::testing::FakeHidBus> bus_ = std::make_shared<corvane::testing::FakeHidBus>();
  std::shared_ptr<Sleep> sleep_ = std::make_shared<Sleep>();
  std::unique_ptr<Session> session_;
};

// Runs `act` on the modal window of type W once one is open (polled from this
// thread's event loop). After `limitMs` without one, the modal window that is
// open, if any, is closed and `act` never runs.
template <class W>
void WhenModalOpens(std::function<void(W&)> act, std::shared_ptr<bool> done, int limitMs = 10000) {
  auto* timer = new QTimer;
  auto started = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
  QObject::connect(timer, &QTimer::timeout, [timer, act, done, started, limitMs] {
    if (auto* window = qobject_cast<W*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      *done = true;
      act(*window);
    } else if (std::chrono::steady_clock::now() - *started > std::chrono::milliseconds(limitMs)) {
      timer->stop();
      timer->deleteLater();
      if (QWidget* other = QApplication::activeModalWidget()) other->close();
    }
  });
  timer->start(10);
}

// Types `path` into an open file dialog's file-name box and confirms it, as a
// user would. (QFileDialog::selectFile leaves a focused name box as it is.)
void ChooseFile(QFileDialog& dialog, const std::string& path);

// The whole text of a log box, line breaks as "\r\n".
std::string LogOf(QWidget* box);

}  // namespace corvane::ui::testing
