// What both upgrade windows show of a job besides its log: a stall on the bar
// and over the log's foot, the job's end that no one can miss, the Cancel
// button, and the file name Save Log offers.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "jobs/log_text.h"
#include "tests/support/temp_folder.h"
#include "tests/support/usb_fake_device.h"
#include "tests/ui/ui_test_support.h"
#include "ui/boot_loader_window.h"
#include "ui/boot_loader_window_template.h"
#include "ui/job_outcome.h"
#include "ui/main_window.h"
#include "ui/main_window_template.h"
#include "ui/progress_text.h"
#include "ui/window_notice.h"

namespace corvane::ui {
namespace {

using corvane::testing::PatternBytes;
using corvane::testing::TempFolder;
using testing::DeviceOnComPort;
using testing::LogOf;
using testing::SleepGate;
using testing::WhenModalOpens;
using namespace std::chrono_literals;

constexpr int kJobLimitMs = 20000;

// ---- the words ----

TEST(JobWordsTest, AFailureNoticeGivesTheReasonsFirstWords) {
  EXPECT_EQ(FailureNotice("no baud rate chosen: choose one").toStdString(), "Update failed: no baud rate chosen.");
  EXPECT_EQ(FailureNotice("").toStdString(), "Update failed: see the log.");
}

TEST(JobWordsTest, AStallGivesWayToTheTimeLeftAsOnTheCommandLine) {
  struct Case {
    const char* what;
    std::uint32_t blocks;
    std::optional<std::uint32_t> pos;
    std::chrono::milliseconds waited;
    const char* bar;
  };
  const Case cases[] = {
      {"in the transfer", 40, 21, 11'900ms, "52 % - stalled 11 s"},
      {"before any block", 40, std::nullopt, 2'100ms, "stalled 2 s"},
      {"no range yet", 0, std::nullopt, 0ms, "stalled 0 s"},
      {"at the last block", 8, 8, 60'000ms, "100 % - stalled 60 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgressText text([] { return std::chrono::steady_clock::time_point{}; });
    text.Start(c.blocks);
    EXPECT_EQ(text.Stalled(c.pos, c.waited).toStdString(), c.bar);
  }
  EXPECT_EQ(StallNotice(11'400ms, "no answer to block 21, sending it again (6 of 10)").toStdString(),
            "Stalled 11 s: no answer to block 21, sending it again (6 of 10)");
}

TEST(JobWordsTest, SaveLogsFileNameSaysTheJobTheLinkAndWhen) {
  const QDateTime at(QDate(2026, 12, 16), QTime(9, 5, 7));
  struct Case {
    JobKind kind;
    LinkKind link;
    const char* port;
    const char* name;
  };
  const Case cases[] = {
      {JobKind::Application, LinkKind::Serial, "COM1", "corvane-application-COM1-20261216-090507.log"},
      {JobKind::BootLoader, LinkKind::Serial, "/dev/ttyUSB0", "corvane-bootloader-ttyUSB0-20261216-090507.log"},
      {JobKind::Application, LinkKind::Usb, "COM1", "corvane-application-USB-20261216-090507.log"},
      {JobKind::Application, LinkKind::Serial, "/dev/serial/by-id/usb-FTDI:a b", "corvane-application-usb-FTDI_a_b-20261216-090507.log"},
      {JobKind::BootLoader, LinkKind::Serial, "", "corvane-bootloader-port-20261216-090507.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    EXPECT_EQ(SuggestedLogFileName(c.kind, c.link, c.port, at).toStdString(), c.name);
  }
}

// A plain notice has a tooltip's colours; a job's end the system's highlight.
TEST(WindowNoticeTest, AJobsEndTakesTheHighlightColours) {
  QWidget window;
  auto* log = new QPlainTextEdit(&window);
  log->setGeometry(0, 0, 300, 200);
  WindowNotice notice(*log);
  struct Case {
    NoticeLook look;
    QPalette::ColorRole background, text;
  };
  const Case cases[] = {
      {NoticeLook::Plain, QPalette::ToolTipBase, QPalette::ToolTipText},
      {NoticeLook::Success, QPalette::Highlight, QPalette::HighlightedText},
      {NoticeLook::Failure, QPalette::Highlight, QPalette::HighlightedText},
  };
  window.show();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.look));
    notice.Show({QStringLiteral("words"), c.look});
    EXPECT_EQ(notice.Look(), c.look);
    EXPECT_EQ(notice.palette().color(QPalette::Window), window.palette().color(c.background));
    EXPECT_EQ(notice.palette().color(QPalette::WindowText), window.palette().color(c.text));
  }
  // A click on it is the owner's to take.
  int clicks = 0;
  notice.Show({QStringLiteral("done"), NoticeLook::Success, {}, {}, [&] { ++clicks; }});
  QTest::mouseClick(&notice, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
}

// ---- the windows ----

class JobStateTest : public ::testing::Test {
 protected:
  MainWindow& OpenMain(const std::string& port, const std::string& image,
                       std::int32_t link = kInterfaceRs232) {
    main_ = std::make_unique<MainWindow>(session_);
    main_->SetInterface(link);
    main_->SetPortName(port);
    main_->SetImagePath(image);
    main_->Create();
    main_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(main_.get()));
    return *main_;
  }
  BootLoaderWindow& OpenLoader(const std::string& port, const std::string& image) {
    loader_ = std::make_unique<BootLoaderWindow>(session_);
    loader_->SetPortName(port);
    loader_->SetImagePath(image);
    loader_->Create();
    loader_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(loader_.get()));
    return *loader_;
  }
  static bool WaitForJobEnd(UpgradeWindow& w) {
    return QTest::qWaitFor([&] { return !w.JobRunning(); }, kJobLimitMs);
  }

  testing::TestSession session_;
  std::unique_ptr<MainWindow> main_;
  std::unique_ptr<BootLoaderWindow> loader_;
};

// The notice's button, while it shows one with this text.
QPushButton* NoticeButton(QWidget& window, const QString& text) {
  for (auto* button : window.findChildren<QPushButton*>())
    if (button->text() == text && button->isVisible()) return button;
  return nullptr;
}

// A chunk the device answers late: the window says so on the bar and over
// the log, and the time left comes back when the answer has come.
TEST_F(JobStateTest, AStallIsShownOnTheBarAndOverTheLogUntilTheAnswerComes) {
  devsim::UsbDeviceOptions options;
  options.extraVersionReplies = 1;  // an application being flashed
  // Shown from 2 s on; counted on each second until the answer at 4.5 s.
  options.replyFaults.push_back({devsim::UsbStep::Chunk, devsim::UsbReplyFault::Kind::Late, 9, 0, 4500ms});
  corvane::testing::FakeUsbDevice device(session_.Bus(), "/dev/hidraw-test0", options);
  TempFolder folder;
  const std::string path = folder.WriteFile("app.bin", PatternBytes(3 * 256));
  MainWindow& w = OpenMain("COM1", path, kInterfaceUsb);
  auto* bar = qobject_cast<QProgressBar*>(w.Control(kMainProgress));
  QStringList words;
  QObject::connect(bar, &QProgressBar::valueChanged, [&] { words << bar->text(); });

  qobject_cast<QPushButton*>(w.Control(kMainUpgrade))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.NoticeText().startsWith("Stalled "); }, kJobLimitMs));
  // Chunk 9 is block 2's first: the bar shows block 2 of 3.
  const QRegularExpression stalledBar(QStringLiteral("^66 % - stalled \\d+ s$"));
  EXPECT_TRUE(stalledBar.match(bar->text()).hasMatch()) << bar->text().toStdString();
  const QRegularExpression stalledNotice(
      QStringLiteral("^Stalled \\d+ s: no answer to chunk 9 of 24 yet; waiting up to 30 s$"));
  EXPECT_TRUE(stalledNotice.match(w.NoticeText()).hasMatch()) << w.NoticeText().toStdString();
  EXPECT_EQ(w.NoticeLookShown(), NoticeLook::Plain);
  // The count goes on, on the bar and in the notice.
  const QString first = w.NoticeText();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.NoticeText() != first; }, kJobLimitMs));
  EXPECT_TRUE(stalledNotice.match(w.NoticeText()).hasMatch()) << w.NoticeText().toStdString();
  EXPECT_TRUE(bar->text().endsWith(w.NoticeText().section(u':', 0, 0).mid(8))) << bar->text().toStdString();

  // The answer comes: the stall goes, from the bar and the notice, and the
  // job ends well.
  ASSERT_TRUE(WaitForJobEnd(w));
  for (const QString& shown : words) EXPECT_FALSE(shown.contains("stalled")) << "a block's own words";
  EXPECT_EQ(w.NoticeText(), "Update Success: the device has taken the whole image.");
  // The log holds only the system's lines.
  EXPECT_EQ(LogOf(w.Control(kMainLogBox)),
            std::string("Bios Version: VX300 BL 2.03\r\n") + log_text::kUpdating + log_text::kUpdateSuccess);
}

// Cancel stops the job at its next step as Ctrl-C does: the system's abort
// line, the port closed, and a reason that says what the device was left
// with; Upgrade then starts a job again.
TEST_F(JobStateTest, CancelStopsTheJobAndTheReasonSaysWhatTheDeviceHas) {
  DeviceOnComPort port("COM2");
  ASSERT_TRUE(port.Started());
  TempFolder folder;
  const std::string path = folder.WriteFile("loader.bin", PatternBytes(3 * 256));
  BootLoaderWindow& w = OpenLoader("COM2", path);
  auto* upgrade = qobject_cast<QPushButton*>(w.Control(kLoaderUpgrade));
  auto* cancel = qobject_cast<QPushButton*>(w.Control(kLoaderCancel));
  EXPECT_TRUE(upgrade->isEnabled());
  EXPECT_FALSE(cancel->isEnabled()) << "no job to cancel";

  SleepGate gate(2);  // after the version line, before the image
  session_.UseSleep(gate.Function());
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  upgrade->setFocus();
  QTest::keyClick(upgrade, Qt::Key_Space);
  ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Reached(); }, kJobLimitMs));
  EXPECT_FALSE(upgrade->isEnabled());
  EXPECT_TRUE(cancel->isEnabled());
  EXPECT_TRUE(cancel->hasFocus()) << "the focus goes along to the button of use";

  cancel->click();
  EXPECT_EQ(w.NoticeText(), "Stopping the upgrade at its next step...");
  EXPECT_FALSE(cancel->isEnabled()) << "asked once";
  gate.Open();
  ASSERT_TRUE(WaitForJobEnd(w));
  EXPECT_EQ(LogOf(w.Control(kLoaderLogBox)), std::string("Bios Version: VX300 BL 2.03\r\n") + log_text::kUpdatingAbort);
  EXPECT_TRUE(port.Device().WaitForHangUp(1, kJobLimitMs)) << "the port is closed";
  EXPECT_FALSE(session_.Get().JobRunning());
  EXPECT_TRUE(w.FailureDetails().starts_with(
      "stopped on request before the image was sent: the device keeps the image it had\n"))
      << w.FailureDetails();
  EXPECT_EQ(w.NoticeText(), "Update failed: stopped on request before the image was sent.");
  EXPECT_EQ(w.NoticeLookShown(), NoticeLook::Failure);
  EXPECT_NE(NoticeButton(w, "Details of the last failure"), nullptr);
  EXPECT_TRUE(upgrade->isEnabled());
  EXPECT_FALSE(cancel->isEnabled());
  EXPECT_EQ(port.Device().CompletedImages(), 0);

  // Upgrade starts again, and a success is said as plainly, with a full bar.
  session_.UseSleep(testing::ShortSleep());
  upgrade->click();
  EXPECT_EQ(w.NoticeText(), "") << "the last job's end goes with its log";
  ASSERT_TRUE(WaitForJobEnd(w));
  EXPECT_EQ(LogOf(w.Control(kLoaderLogBox)),
            std::string("Bios Version: VX300 BL 2.03\r\n") + log_text::kUpdating + log_text::kUpdateSuccess);
  EXPECT_EQ(w.NoticeText(), "Update Success: the device has taken the whole image.");
  EXPECT_EQ(w.NoticeLookShown(), NoticeLook::Success);
  auto* bar = qobject_cast<QProgressBar*>(w.Control(kLoaderProgress));
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_EQ(bar->maximum(), 3);

  // A click takes the notice away; the log's last lines are in view again.
  ASSERT_NE(w.Notice(), nullptr);
  QTest::mouseClick(w.Notice(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(w.NoticeText(), "");
}

// A stop asked for once the image is on its way ends a wait on the device at
// once and leaves a partial image; the reason says how to recover.
TEST_F(JobStateTest, CancelDuringTheImageSaysTheDeviceHoldsAPartialImage) {
  devsim::UsbDeviceOptions options;
  options.extraVersionReplies = 1;  // an application being flashed
  options.replyFaults.push_back({devsim::UsbStep::Chunk, devsim::UsbReplyFault::Kind::Late, 9, 0, 25000ms});
  corvane::testing::FakeUsbDevice device(session_.Bus(), "/dev/hidraw-test0", options);
  TempFolder folder;
  MainWindow& w = OpenMain("COM1", folder.WriteFile("app.bin", PatternBytes(3 * 256)), kInterfaceUsb);
  qobject_cast<QPushButton*>(w.Control(kMainUpgrade))->click();
  // Chunk 9 is stalled: the image is on its way.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.NoticeText().startsWith("Stalled "); }, kJobLimitMs));
  qobject_cast<QPushButton*>(w.Control(kMainCancel))->click();
  ASSERT_TRUE(WaitForJobEnd(w));
  EXPECT_EQ(LogOf(w.Control(kMainLogBox)),
            std::string("Bios Version: VX300 BL 2.03\r\n") + log_text::kUpdating + log_text::kUpdatingAbort);
  EXPECT_TRUE(device.Model().LastImage().empty());
  EXPECT_TRUE(w.FailureDetails().starts_with(
      "stopped on request: the device holds a partial image; flash the image again to recover it\n"))
      << w.FailureDetails();
  EXPECT_EQ(w.NoticeText(), "Update failed: stopped on request.");
}

// A failure says its reason's first words over the log, and its button opens
// the details.
TEST_F(JobStateTest, AFailureSaysItsReasonsFirstWordsAndPointsToTheDetails) {
  devsim::SerialDeviceOptions options = DeviceOnComPort::Fast();
  options.replyToHello = std::optional<std::uint8_t>('X');
  DeviceOnComPort port("COM3", options);
  ASSERT_TRUE(port.Started());
  TempFolder folder;
  MainWindow& w = OpenMain("COM3", folder.WriteFile("app.bin", PatternBytes(300)));
  qobject_cast<QPushButton*>(w.Control(kMainUpgrade))->click();
  ASSERT_TRUE(WaitForJobEnd(w));
  EXPECT_EQ(LogOf(w.Control(kMainLogBox)), log_text::kUpdatingAbort) << "the log stays the system's own";
  EXPECT_EQ(w.NoticeText(),
            QString::fromStdString("Update failed: the device on COM3 (" + port.Device().SlavePath() +
                                   ") did not answer the greeting."));
  EXPECT_EQ(w.NoticeLookShown(), NoticeLook::Failure);
  QPushButton* details = NoticeButton(w, "Details of the last failure");
  ASSERT_NE(details, nullptr);
  auto shown = std::make_shared<bool>(false);
  std::string boxText;
  WhenModalOpens<QMessageBox>(
      [&](QMessageBox& box) {
        boxText = box.text().toStdString();
        box.close();
      },
      shown);
  details->click();
  ASSERT_TRUE(*shown);
  EXPECT_EQ(boxText, w.FailureDetails());
  // The bar keeps where the failed job left it.
  EXPECT_EQ(qobject_cast<QProgressBar*>(w.Control(kMainProgress))->value(), 0);

  // A USB start that fails at once says so the same way.
  w.SetInterface(kInterfaceUsb);
  w.MembersToControls();
  qobject_cast<QPushButton*>(w.Control(kMainUpgrade))->click();
  EXPECT_EQ(LogOf(w.Control(kMainLogBox)), log_text::kCantOpenPort);
  EXPECT_TRUE(w.NoticeText().startsWith("Update failed: no USB device with vendor")) << w.NoticeText().toStdString();
}

// Save Log offers a name that says which job, which link and when.
TEST_F(JobStateTest, SaveLogOffersTheLinkAndTheTimeAsItsFileName) {
  TempFolder folder;
  BootLoaderWindow& w = OpenLoader("COM2", folder.WriteFile("loader.bin", PatternBytes(256)));
  const QRegularExpression name(QStringLiteral("^corvane-bootloader-COM2-\\d{8}-\\d{6}\\.log$"));
  EXPECT_TRUE(name.match(w.SuggestedLogName()).hasMatch()) << w.SuggestedLogName().toStdString();

  auto opened = std::make_shared<bool>(false);
  QString offered;
  WhenModalOpens<QFileDialog>(
      [&](QFileDialog& dialog) {
        offered = dialog.selectedFiles().value(0);
        dialog.reject();
      },
      opened);
  w.OnSaveLog();
  ASSERT_TRUE(*opened);
  EXPECT_TRUE(offered.endsWith(u'/' + w.SuggestedLogName())) << offered.toStdString();

  // After a job, its link: here USB, which fails at once without a device.
  w.SetInterface(kInterfaceUsb);
  w.MembersToControls();
  qobject_cast<QPushButton*>(w.Control(kLoaderUpgrade))->click();
  const QRegularExpression usb(QStringLiteral("^corvane-bootloader-USB-\\d{8}-\\d{6}\\.log$"));
  EXPECT_TRUE(usb.match(w.SuggestedLogName()).hasMatch()) << w.SuggestedLogName().toStdString();
}

}  // namespace
}  // namespace corvane::ui
