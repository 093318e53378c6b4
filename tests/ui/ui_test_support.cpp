/*
 * Backs the window tests with a simulated serial device behind a port-map symlink, a session on a
 * fake bus, and job sleeps a test can swap or block. Jobs reach the current sleep through state
 * shared with the session, so a test thread can change it while a job thread runs.
 */
#include "tests/ui/ui_test_support.h"

#include <QFileDialog>
#include <QLineEdit>
#include <filesystem>
#include <thread>

#include "platform/config_paths.h"
#include "serial/port_names.h"
#include "serial/system_serial_port.h"
#include "ui/dialogkit/control_text.h"

namespace corvane::ui::testing {

namespace fs = std::filesystem;

DeviceOnComPort::DeviceOnComPort(const std::string& comName, devsim::SerialDeviceOptions options)
    : link_((fs::path(PortMapFolder()) / comName).string()), device_(std::move(options)) {
  started_ = device_.Start();
  if (!started_) return;
  std::error_code error;
  fs::create_directories(PortMapFolder(), error);
  // A link left under this name would make create_symlink fail. Each call resets `error`, so only
  // the last one decides `started_`.
  fs::remove(link_, error);
  fs::create_symlink(device_.SlavePath(), link_, error);
  started_ = !error;
}

DeviceOnComPort::~DeviceOnComPort() {
  device_.Stop();
  std::error_code error;
  fs::remove(link_, error);
}

devsim::SerialDeviceOptions DeviceOnComPort::Fast() {
  devsim::SerialDeviceOptions options;
  options.paceAtLineRate = false;
  options.checkLineRate = false;
  return options;
}

TestSession::TestSession() {
  sleep_->function = ShortSleep();
  SessionOptions options(bus_, MakeSystemSerialPort);
  options.sleep = [sleep = sleep_](std::chrono::milliseconds duration) {
    SleepFunction function;
    {
      // Copied under the lock but called outside it: a job held at a gate would otherwise block
      // UseSleep.
      std::lock_guard lock(sleep->mutex);
      function = sleep->function;
    }
    function(duration);
  };
  session_ = std::make_unique<Session>(options);
}

void TestSession::UseSleep(SleepFunction sleep) {
  std::lock_guard lock(sleep_->mutex);
  sleep_->function = std::move(sleep);
}

SleepFunction ShortSleep() {
  return [](std::chrono::milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
}

SleepGate::SleepGate(int gateCall) : state_(std::make_shared<State>()) { state_->gateCall = gateCall; }

SleepFunction SleepGate::Function() const {
  return [state = state_](std::chrono::milliseconds) {
    // The count is shared by all copies of the function. With gateCall 2, the first call sleeps 20
    // ms, the second waits for Open, the third is short again.
    if (++state->calls == state->gateCall) {
      state->reached.Set();
      state->open.Wait();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  };
}

void ChooseFile(QFileDialog& dialog, const std::string& path) {
  auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  if (!name) return;
  name->setText(QString::fromStdString(path));
  // accept() is protected in QFileDialog but public in QDialog; the virtual call still runs the
  // file dialog's own.
  static_cast<QDialog&>(dialog).accept();
}

std::string LogOf(QWidget* box) { return ControlText(box); }

}  // namespace corvane::ui::testing
