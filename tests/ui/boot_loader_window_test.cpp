// The boot loader window on the offscreen platform: its first state, its own
// exchange table, a serial boot loader flash, the one-job rule shared with the
// main window, the close put off while its job runs and the log's scrolling.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <memory>

#include "jobs/log_text.h"
#include "tests/support/temp_folder.h"
#include "tests/support/usb_fake_device.h"
#include "tests/ui/ui_test_support.h"
#include "tests/ui/window_fixture.h"
#include "ui/boot_loader_window.h"
#include "ui/boot_loader_window_template.h"
#include "ui/main_window.h"
#include "ui/main_window_template.h"

namespace corvane::ui {
namespace {

using corvane::testing::PatternBytes;
using corvane::testing::TempFolder;
using testing::DeviceOnComPort;
using testing::LogOf;
using testing::ShortSleep;
using testing::SleepGate;

class LoaderWindowTest : public testing::WindowFixture<BootLoaderWindow> {
 protected:
  LoaderWindowTest()
      : WindowFixture({kLoaderPortList, kLoaderBaudList, kLoaderRs232, kLoaderUsb, kLoaderLogBox, kLoaderPathBox,
                       kLoaderProgress, kLoaderUpgrade}) {}
};

TEST_F(LoaderWindowTest, FirstOpeningShowsTheDefaults) {
  Open();
  EXPECT_EQ(W().windowTitle(), "Corvane - Upgrade BootLoader");
  EXPECT_TRUE(Rs232()->isChecked());
  EXPECT_FALSE(Usb()->isChecked());
  EXPECT_EQ(PortList()->currentText(), "COM1");
  EXPECT_EQ(BaudList()->currentText(), "9600");
  EXPECT_TRUE(PortList()->isEnabled());
  EXPECT_TRUE(BaudList()->isEnabled());
  EXPECT_EQ(PathBox()->text(), "");
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(Progress()->value(), 0);
  EXPECT_EQ(W().focusWidget(), UpgradeButton());
  // Unlike the main window's, this log box is a tab stop.
  EXPECT_EQ(LogBox()->focusPolicy(), Qt::StrongFocus);
}

TEST_F(LoaderWindowTest, ItsExchangeTableNeverMovesTheLog) {
  Open([](BootLoaderWindow& w) {
    w.SetPortName("com4");
    w.SetBaudRate("5");
    w.SetImagePath("/boot/loader.bin");
  });
  EXPECT_EQ(PortList()->currentText(), "COM4");
  EXPECT_EQ(BaudList()->currentText(), "57600");
  EXPECT_EQ(PathBox()->text(), "/boot/loader.bin");
  EXPECT_EQ(W().LogEdit(), LogBox());
  EXPECT_EQ(W().PathEdit(), PathBox());
  EXPECT_EQ(W().Progress(), Progress());

  W().AppendLog("kept\r\n");
  W().MembersToControls();
  EXPECT_EQ(Log(), "kept\r\n");

  QTest::mouseClick(Usb(), Qt::LeftButton);
  EXPECT_FALSE(PortList()->isEnabled());
  EXPECT_FALSE(BaudList()->isEnabled());
  PortList()->setCurrentIndex(-1);
  W().ControlsToMembers();
  EXPECT_EQ(W().Interface(), 1);
  EXPECT_EQ(W().PortName(), "");
  EXPECT_EQ(Log(), "kept\r\n");
}

TEST_F(LoaderWindowTest, SerialBootLoaderFlashLogsTheVersionFirst) {
  DeviceOnComPort port("COM2");
  ASSERT_TRUE(port.Started());
  TempFolder folder;
  const auto image = PatternBytes(2 * 256);
  const std::string path = folder.WriteFile("loader.bin", image);
  Open([&](BootLoaderWindow& w) {
    w.SetPortName("COM2");
    w.SetBaudRate("38400");
  });
  PathBox()->setText(QString::fromStdString(path));

  UpgradeButton()->click();
  ASSERT_TRUE(WaitForJobEnd(W()));
  EXPECT_EQ(Log(), std::string("Bios Version: VX300 BL 2.03\r\n") + log_text::kUpdating +
                       log_text::kUpdateSuccess);
  // The bar stays full after a success (the job leaves it at 0).
  EXPECT_EQ(Progress()->value(), 2);
  EXPECT_EQ(Progress()->maximum(), 2);
  EXPECT_FALSE(session_.Get().JobRunning());
  auto received = port.Device().LastImage();
  ASSERT_GE(received.size(), image.size());
  received.resize(image.size());
  EXPECT_EQ(received, image);
}

TEST_F(LoaderWindowTest, UpgradeWhileAnApplicationJobRunsStartsNothing) {
  DeviceOnComPort port("COM3");
  ASSERT_TRUE(port.Started());
  TempFolder folder;
  const std::string app = folder.WriteFile("app.bin", PatternBytes(300));
  const std::string loader = folder.WriteFile("loader.bin", PatternBytes(300, 2));

  MainWindow main(session_);
  main.SetPortName("COM3");
  main.SetImagePath(app);
  main.Create();
  main.show();
  SleepGate gate(1);
  session_.UseSleep(gate.Function());
  main.OnUpgrade();
  ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Reached(); }, kJobLimitMs));

  Open([&](BootLoaderWindow& w) {
    w.SetPortName("COM3");
    w.SetImagePath(loader);
  });
  W().AppendLog("earlier\r\n");
  UpgradeButton()->click();
  // Nothing starts, and the log stays as it was (the system would clear it).
  EXPECT_EQ(Log(), "earlier\r\n");
  EXPECT_FALSE(W().JobRunning());
  EXPECT_TRUE(session_.Get().JobRunning());
  EXPECT_NE(W().NoticeText(), "");

  // The main window's job goes on, into the main window.
  gate.Open();
  ASSERT_TRUE(WaitForJobEnd(main));
  const std::string mainLog =
      std::string("Bios Version: VX300 APP 1.1.1\r\n") + log_text::kUpdating + log_text::kUpdateSuccess;
  EXPECT_EQ(LogOf(main.Control(kMainLogBox)), mainLog);
  EXPECT_EQ(Log(), "earlier\r\n");

  // And the other way round: no application job while a boot loader job
  // runs, whose version line the press leaves where it is, as it leaves the
  // main window's log.
  SleepGate loaderGate(2);  // after the version line
  session_.UseSleep(loaderGate.Function());
  UpgradeButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return loaderGate.Reached(); }, kJobLimitMs));
  EXPECT_EQ(Log(), "Bios Version: VX300 BL 2.03\r\n");
  main.OnUpgrade();
  EXPECT_FALSE(UpgradeButton()->isEnabled()) << "its own job runs";
  W().OnUpgrade();
  EXPECT_EQ(Log(), "Bios Version: VX300 BL 2.03\r\n");
  EXPECT_FALSE(main.JobRunning());
  EXPECT_TRUE(session_.Get().JobRunning());
  loaderGate.Open();
  ASSERT_TRUE(WaitForJobEnd(W()));
  EXPECT_EQ(LogOf(main.Control(kMainLogBox)), mainLog);
}

// Every road to a close while its job runs waits for the job's end, and the
// window then closes with the result of the last one asked for.
TEST_F(LoaderWindowTest, CloseWhileItsJobRunsWaitsForTheJobsEnd) {
  DeviceOnComPort port("COM2");
  ASSERT_TRUE(port.Started());
  TempFolder folder;
  const std::string path = folder.WriteFile("loader.bin", PatternBytes(256));
  Open([&](BootLoaderWindow& w) {
    w.SetPortName("COM2");
    w.SetImagePath(path);
  });
  SleepGate gate(2);
  session_.UseSleep(gate.Function());
  UpgradeButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Reached(); }, kJobLimitMs));

  W().reject();
  QTest::keyClick(PathBox(), Qt::Key_Escape);
  W().close();
  Rs232()->setFocus();
  QTest::keyClick(Rs232(), Qt::Key_Return);
  EXPECT_TRUE(W().isVisible());
  EXPECT_TRUE(W().ClosePending());
  EXPECT_EQ(W().NoticeText(), "The upgrade is still running: the window closes when it has ended.");

  gate.Open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !W().isVisible(); }, kJobLimitMs));
  EXPECT_FALSE(W().JobRunning());
  EXPECT_EQ(W().result(), QDialog::Accepted);
  EXPECT_EQ(Log(), std::string("Bios Version: VX300 BL 2.03\r\n") + log_text::kUpdating +
                       log_text::kUpdateSuccess);
}

TEST_F(LoaderWindowTest, AppendLogScrollsTheLastLineIntoViewAndLeavesTheCaret) {
  Open();
  QScrollBar* scroll = LogBox()->verticalScrollBar();
  W().AppendLog("first line\r\n");
  LogBox()->moveCursor(QTextCursor::Start);
  for (int i = 0; i < 200; ++i) W().AppendLog("line " + std::to_string(i) + "\r\n");
  QCoreApplication::processEvents();
  EXPECT_GT(scroll->maximum(), 0);
  EXPECT_EQ(scroll->value(), scroll->maximum());
  const QTextBlock last = LogBox()->document()->lastBlock().previous();
  EXPECT_EQ(last.text(), "line 199");
  EXPECT_TRUE(LogBox()->viewport()->rect().intersects(
      LogBox()->cursorRect(QTextCursor(last))));
  EXPECT_EQ(LogBox()->textCursor().position(), 0);
}

}  // namespace
}  // namespace corvane::ui

namespace corvane::ui {
namespace {

// The main window starts the USB link; the boot loader window opens over it.
class LoaderWindowOverMainTest : public LoaderWindowTest {
 protected:
  void OpenBoth(const std::string& imagePath) {
    main_ = std::make_unique<MainWindow>(session_);
    main_->Create();
    main_->show();
    Open([&](BootLoaderWindow& w) {
      w.SetInterface(kInterfaceUsb);
      w.SetImagePath(imagePath);
    });
  }
  std::string MainLog() { return LogOf(main_->Control(kMainLogBox)); }
  std::unique_ptr<MainWindow> main_;
};

TEST_F(LoaderWindowOverMainTest, UsbBootLoaderFlashOnTheBus) {
  corvane::testing::FakeUsbDevice device(*bus_, "/dev/hidraw-test0");
  TempFolder folder;
  const auto image = PatternBytes(257);
  OpenBoth(folder.WriteFile("loader.bin", image));
  UpgradeButton()->click();
  ASSERT_TRUE(WaitForJobEnd(W()));
  EXPECT_EQ(Log(), std::string("Bios Version: VX300 BL 2.03\r\n") + log_text::kUpdating + "\r\n" +
                       log_text::kUpdateSuccess);
  EXPECT_EQ(MainLog(), "");
  EXPECT_EQ(Progress()->value(), 2) << "full after a success";
  auto received = device.Model().LastImage();
  ASSERT_EQ(received.size(), 2u * 256);
  received.resize(image.size());
  EXPECT_EQ(received, image);
  window_.reset();
}

TEST_F(LoaderWindowOverMainTest, UsbWithoutADeviceLogsOneLineHereAndNoneInTheMainWindow) {
  TempFolder folder;
  OpenBoth(folder.WriteFile("loader.bin", PatternBytes(10)));
  UpgradeButton()->click();
  EXPECT_EQ(Log(), log_text::kCantOpenPort);
  EXPECT_EQ(MainLog(), "");
  EXPECT_FALSE(session_.Get().JobRunning());
  window_.reset();
}

}  // namespace
}  // namespace corvane::ui
