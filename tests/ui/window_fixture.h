#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

#include "tests/support/usb_fake_bus.h"
#include "tests/ui/ui_test_support.h"
#include "ui/upgrade_window.h"

namespace corvane::ui::testing {

// The ids of the controls both windows have.
struct WindowControlIds {
  int portList, baudList, rs232, usb, logBox, pathBox, progress, upgrade;
};

// One window of type `Window` on a test session, with its controls by kind.
template <class Window>
class WindowFixture : public ::testing::Test {
 protected:
  static constexpr int kJobLimitMs = 20000;

  explicit WindowFixture(WindowControlIds ids) : ids_(ids) {}

  // Builds and shows the window; `prepare` sets members first, as stored
  // settings read by the constructor would.
  void Open(const std::function<void(Window&)>& prepare = {}) {
    window_ = std::make_unique<Window>(session_);
    if (prepare) prepare(*window_);
    window_->Create();
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  Window& W() { return *window_; }
  template <class T>
  T* C(int id) {
    return qobject_cast<T*>(window_->Control(id));
  }
  QComboBox* PortList() { return C<QComboBox>(ids_.portList); }
  QComboBox* BaudList() { return C<QComboBox>(ids_.baudList); }
  QRadioButton* Rs232() { return C<QRadioButton>(ids_.rs232); }
  QRadioButton* Usb() { return C<QRadioButton>(ids_.usb); }
  QPlainTextEdit* LogBox() { return C<QPlainTextEdit>(ids_.logBox); }
  QLineEdit* PathBox() { return C<QLineEdit>(ids_.pathBox); }
  QProgressBar* Progress() { return C<QProgressBar>(ids_.progress); }
  QPushButton* UpgradeButton() { return C<QPushButton>(ids_.upgrade); }
  std::string Log() { return LogOf(LogBox()); }
  bool WaitForJobEnd(UpgradeWindow& window) {
    return QTest::qWaitFor([&] { return !window.JobRunning(); }, kJobLimitMs);
  }
  bool WaitForJobEnd() { return WaitForJobEnd(*window_); }

  // Every window here works on an in-process HID bus, never the machine's,
  // in one session, as the program's two windows do.
  TestSession session_;
  std::shared_ptr<corvane::testing::FakeHidBus> bus_ = session_.BusPointer();
  std::unique_ptr<Window> window_;

 private:
  const WindowControlIds ids_;
};

}  // namespace corvane::ui::testing
