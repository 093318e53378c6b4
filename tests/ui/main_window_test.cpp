// The main window on the offscreen platform: its first state, the exchange
// rules, the template geometry, RS232 upgrades against the simulated device,
// Browse, the log's caret rule, the Enter key and the menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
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
#include "ui/system_serial_ports.h"

namespace corvane::ui {
namespace {

using testing::ChooseFile;
using testing::DeviceOnComPort;
using testing::LogOf;
using testing::ShortSleep;
using testing::SleepGate;
using testing::WhenModalOpens;
using corvane::testing::PatternBytes;
using corvane::testing::TempFolder;

class MainWindowTest : public testing::WindowFixture<MainWindow> {
 protected:
  MainWindowTest()
      : WindowFixture({kMainPortList, kMainBaudList, kMainRs232, kMainUsb, kMainLogBox, kMainPathBox, kMainProgress,
                       kMainUpgrade}) {}

  void ChoosePort(const char* name) {
    PortList()->setCurrentIndex(PortList()->findText(name));
    W().OnPortChange();
  }
};

TEST_F(MainWindowTest, FirstStartShowsTheDefaults) {
  Open();
  EXPECT_EQ(W().windowTitle(), "Corvane");
  EXPECT_TRUE(Rs232()->isChecked());
  EXPECT_FALSE(Usb()->isChecked());
  EXPECT_EQ(PortList()->currentText(), "COM1");
  EXPECT_EQ(BaudList()->currentText(), "9600");
  EXPECT_TRUE(PortList()->isEnabled());
  EXPECT_TRUE(BaudList()->isEnabled());
  EXPECT_EQ(PathBox()->text(), "");
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(C<QLabel>(kMainTitleLine)->text(), "VX300 Corvane V1.1.1");
  EXPECT_EQ(W().Title(), "VX300 Corvane V1.1.1");
  EXPECT_EQ(Progress()->value(), 0);
  EXPECT_EQ(Progress()->minimum(), 0);
  EXPECT_EQ(Progress()->maximum(), 100);
  EXPECT_EQ(W().focusWidget(), UpgradeButton());

  // The baud rates keep their template order; the port list holds COM1..COM4
  // in order and every serial port the system reports, sorted.
  QStringList rates;
  for (int i = 0; i < BaudList()->count(); ++i) rates << BaudList()->itemText(i);
  EXPECT_EQ(rates, QStringList({"9600", "19200", "38400", "57600", "115200"}));
  QStringList ports;
  for (int i = 0; i < PortList()->count(); ++i) ports << PortList()->itemText(i);
  QStringList expected{"COM1", "COM2", "COM3", "COM4"};
  for (const std::string& path : SystemSerialPorts()) expected << QString::fromStdString(path);
  std::sort(expected.begin(), expected.end(),
            [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  EXPECT_EQ(ports, expected);

  // Menu 130.
  ASSERT_NE(W().Window().Command(kCommandExit), nullptr);
  EXPECT_EQ(W().Window().Command(kCommandExit)->text(), "Exit");
  EXPECT_EQ(W().Window().Command(kCommandUpgradeBootLoader)->text(), "Upgrade BootLoader");
  EXPECT_EQ(W().Window().Command(kCommandAbout)->text(), "About");
}

// What the controls show for members given before the window opens (as
// stored settings give them), and what the next ControlsToMembers reads back.
struct ExchangeCase {
  const char* portName;
  const char* baudRate;
  std::int32_t interfaceChoice;
  int shownPort;  // index, -1: no selection
  const char* shownBaud;
  bool rs232Checked, usbChecked, listsEnabled;
  const char* portAfter;
  const char* baudAfter;
  std::int32_t interfaceAfter;
};

TEST_F(MainWindowTest, ExchangeRulesForStoredValues) {
  const ExchangeCase cases[] = {
      // A port name that is no item: no selection, read back as "".
      {"COM7", "9600", 0, -1, "9600", true, false, true, "", "9600", 0},
      // Letter case does not matter.
      {"com2", "9600", 0, 1, "9600", true, false, true, "COM2", "9600", 0},
      // The first item that begins with the text.
      {"COM1", "1", 0, 0, "19200", true, false, true, "COM1", "19200", 0},
      // USB: both lists disabled.
      {"COM1", "9600", 1, 0, "9600", false, true, false, "COM1", "9600", 1},
      // Neither 0 nor 1: no radio button selected, read back as -1.
      {"COM1", "9600", 2, 0, "9600", false, false, false, "COM1", "9600", -1},
  };
  for (const ExchangeCase& c : cases) {
    SCOPED_TRACE(std::string(c.portName) + " " + c.baudRate + " " + std::to_string(c.interfaceChoice));
    Open([&](MainWindow& w) {
      w.SetPortName(c.portName);
      w.SetBaudRate(c.baudRate);
      w.SetInterface(c.interfaceChoice);
    });
    if (c.shownPort < 0) {
      EXPECT_EQ(PortList()->currentIndex(), -1);
    } else {
      EXPECT_EQ(PortList()->currentIndex(), PortList()->findText(c.shownPort == 0 ? "COM1" : "COM2"));
    }
    EXPECT_EQ(BaudList()->currentText(), c.shownBaud);
    EXPECT_EQ(Rs232()->isChecked(), c.rs232Checked);
    EXPECT_EQ(Usb()->isChecked(), c.usbChecked);
    EXPECT_EQ(PortList()->isEnabled(), c.listsEnabled);
    EXPECT_EQ(BaudList()->isEnabled(), c.listsEnabled);
    W().ControlsToMembers();
    EXPECT_EQ(W().PortName(), c.portAfter);
    EXPECT_EQ(W().BaudRate(), c.baudAfter);
    EXPECT_EQ(W().Interface(), c.interfaceAfter);
  }
}

TEST_F(MainWindowTest, ExchangeAttachesControlObjectsAndReadsTheLogWithLineBreaks) {
  Open();
  EXPECT_EQ(W().PortCombo(), PortList());
  EXPECT_EQ(W().PathEdit(), PathBox());
  EXPECT_EQ(W().Progress(), Progress());
  W().AppendLog("one\r\n");
  W().AppendLog("two\r\n");
  PathBox()->setText("/images/app.bin");
  W().ControlsToMembers();
  EXPECT_EQ(W().LogText(), "one\r\ntwo\r\n");
  EXPECT_EQ(W().ImagePath(), "/images/app.bin");

  // Members to controls: the other direction of the same rows.
  W().SetImagePath("/other.dat");
  W().SetLogText("x\r\n");
  W().SetInterface(1);
  W().MembersToControls();
  EXPECT_EQ(PathBox()->text(), "/other.dat");
  EXPECT_EQ(Log(), "x\r\n");
  EXPECT_TRUE(Usb()->isChecked());
}

TEST_F(MainWindowTest, NoInterfaceChosenUpgradeOnlyClearsTheLog) {
  Open([](MainWindow& w) { w.SetInterface(2); });
  W().AppendLog("old line\r\n");
  UpgradeButton()->click();
  EXPECT_EQ(Log(), "");
  EXPECT_FALSE(W().JobRunning());
  EXPECT_FALSE(session_.Get().JobRunning());

  // Picking a button makes Upgrade work again: RS232 enables the lists.
  QTest::mouseClick(Rs232(), Qt::LeftButton);
  EXPECT_TRUE(PortList()->isEnabled());
  QTest::mouseClick(Usb(), Qt::LeftButton);
  EXPECT_FALSE(PortList()->isEnabled());
  EXPECT_FALSE(BaudList()->isEnabled());
  EXPECT_EQ(W().Interface(), -1);  // a click does not move the member
  W().ControlsToMembers();
  EXPECT_EQ(W().Interface(), 1);
}

TEST_F(MainWindowTest, EveryControlSitsAtItsTemplateRectangle) {
  Open();
  const QFont font = W().font();
  EXPECT_EQ(QFontInfo(font).family(), "Liberation Sans");
  EXPECT_EQ(font.pointSize(), 9);

  // Dialog base units of the dialog font, computed here from its metrics.
  const QFontMetrics metrics(font, &W());
  const int baseX =
      (metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2;
  const int baseY = metrics.height();
  auto px = [](int units, int base, int per) { return (units * base + per / 2) / per; };
  EXPECT_EQ(W().Window().ClientArea()->size(), QSize(px(435, baseX, 4), px(300, baseY, 8)));

  const auto& controls = kMainWindowTemplate.controls;
  ASSERT_EQ(W().Window().Controls().size(), controls.size());
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const ControlTemplate& t = controls[i];
    SCOPED_TRACE(std::string("control ") + std::to_string(t.id) + " " + t.text);
    const QWidget* widget = W().Window().Controls()[i];
    EXPECT_EQ(widget->parentWidget(), W().Window().ClientArea());
    const QRect g = widget->geometry();
    EXPECT_EQ(g.x(), px(t.x, baseX, 4));
    EXPECT_EQ(g.y(), px(t.y, baseY, 8));
    EXPECT_EQ(g.width(), px(t.w, baseX, 4));
    // A drop-down list's template height is that of its dropped list.
    if (t.kind == ControlKind::DropDownList) {
      EXPECT_EQ(g.height(), widget->sizeHint().height());
    } else {
      EXPECT_EQ(g.height(), px(t.h, baseY, 8));
    }
  }
}

TEST_F(MainWindowTest, Rs232UpgradeFlashesTheImageAndEndsWithTheSuccessLines) {
  DeviceOnComPort port("COM3");
  ASSERT_TRUE(port.Started());
  TempFolder folder;
  const auto image = PatternBytes(3 * 256 + 17);
  const std::string path = folder.WriteFile("app.bin", image);
  Open();
  ChoosePort("COM3");
  BaudList()->setCurrentIndex(BaudList()->findText("115200"));
  W().OnBaudChange();
  PathBox()->setText(QString::fromStdString(path));

  UpgradeButton()->click();
  EXPECT_TRUE(W().JobRunning());
  ASSERT_TRUE(WaitForJobEnd());
  EXPECT_EQ(Log(), std::string("Bios Version: VX300 APP 1.1.1\r\n") + log_text::kUpdating +
                       log_text::kUpdateSuccess);
  // The bar stays full after a success (the job leaves it at 0).
  EXPECT_EQ(Progress()->value(), 4);
  EXPECT_EQ(Progress()->maximum(), 4);
  EXPECT_FALSE(session_.Get().JobRunning());
  EXPECT_EQ(port.Device().CompletedImages(), 1);
  auto received = port.Device().LastImage();
  ASSERT_GE(received.size(), image.size());
  received.resize(image.size());
  EXPECT_EQ(received, image);
}

// With the job's real sleeps, against a device that takes line time for every
// byte (as real hardware does): its version text comes a byte at a time.
TEST_F(MainWindowTest, Rs232UpgradeInRealTimeAgainstAPacedDevice) {
  devsim::SerialDeviceOptions options;
  options.paceAtLineRate = true;
  DeviceOnComPort port("COM4", options);
  ASSERT_TRUE(port.Started());
  TempFolder folder;
  const auto image = PatternBytes(4 * 256);
  const std::string path = folder.WriteFile("app.bin", image);
  Open([&](MainWindow& w) {
    w.SetPortName("COM4");
    w.SetBaudRate("115200");
    w.SetImagePath(path);
  });
  session_.UseSleep(RealSleep);
  UpgradeButton()->click();
  ASSERT_TRUE(WaitForJobEnd());
  EXPECT_EQ(Log(), std::string("Bios Version: VX300 APP 1.1.1\r\n") + log_text::kUpdating +
                       log_text::kUpdateSuccess);
  EXPECT_EQ(port.Device().LastImage(), image);
}

constexpr char kUpgradeRefused[] = "An upgrade is running: Upgrade starts nothing until it has ended.";
constexpr char kClosePutOff[] = "The upgrade is still running: the window closes when it has ended.";

// The notice's button, while it shows one.
QPushButton* KeepOpenButton(QWidget& window) {
  for (auto* button : window.findChildren<QPushButton*>())
    if (button->text() == "Keep open" && button->isVisible()) return button;
  return nullptr;
}

// The system clears the log before it refuses the start, which wipes the
// running job's log; here the press leaves it as it is and the window says
// why nothing starts.
TEST_F(MainWindowTest, UpgradeWhileAJobRunsLeavesTheLogAndStartsNoSecondJob) {
  DeviceOnComPort port("COM3");
  ASSERT_TRUE(port.Started());
  TempFolder folder;
  const std::string path = folder.WriteFile("app.bin", PatternBytes(600));
  Open([&](MainWindow& w) {
    w.SetPortName("COM3");
    w.SetImagePath(path);
  });
  SleepGate gate(1);  // the job holds before its rate switch
  session_.UseSleep(gate.Function());

  UpgradeButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Reached(); }, kJobLimitMs));
  EXPECT_EQ(W().NoticeText(), "");
  LogBox()->setPlainText("typed by the user");
  // The button is disabled while its job runs; a press that reaches the
  // window all the same is refused with a word.
  EXPECT_FALSE(UpgradeButton()->isEnabled());
  W().OnUpgrade();
  EXPECT_EQ(Log(), "typed by the user");
  EXPECT_EQ(W().NoticeText(), kUpgradeRefused);
  EXPECT_TRUE(session_.Get().JobRunning());

  gate.Open();
  ASSERT_TRUE(WaitForJobEnd());
  EXPECT_EQ(Log(), std::string("typed by the userBios Version: VX300 APP 1.1.1\r\n") + log_text::kUpdating +
                       log_text::kUpdateSuccess);
  EXPECT_EQ(port.Device().CompletedImages(), 1);
}

// Exit or the close box while the job runs: the window says why it stays, and
// closes once the job has ended, unless the user keeps it open.
TEST_F(MainWindowTest, CloseDuringAJobWaitsForItsEndOrIsCalledOff) {
  DeviceOnComPort port("COM3");
  ASSERT_TRUE(port.Started());
  TempFolder folder;
  const std::string path = folder.WriteFile("app.bin", PatternBytes(600));
  Open([&](MainWindow& w) {
    w.SetPortName("COM3");
    w.SetImagePath(path);
  });
  SleepGate gate(1);
  session_.UseSleep(gate.Function());
  UpgradeButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Reached(); }, kJobLimitMs));

  W().Window().Command(kCommandExit)->trigger();
  EXPECT_TRUE(W().isVisible());
  EXPECT_TRUE(W().ClosePending());
  EXPECT_EQ(W().NoticeText(), kClosePutOff);
  // The notice stays while the close waits: an Upgrade press does not replace it.
  W().OnUpgrade();
  EXPECT_EQ(W().NoticeText(), kClosePutOff);

  QPushButton* keepOpen = KeepOpenButton(W());
  ASSERT_NE(keepOpen, nullptr);
  keepOpen->click();
  EXPECT_FALSE(W().ClosePending());
  EXPECT_EQ(W().NoticeText(), "");

  W().close();  // the close box
  EXPECT_TRUE(W().isVisible());
  EXPECT_TRUE(W().ClosePending());

  gate.Open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !W().isVisible(); }, kJobLimitMs));
  EXPECT_EQ(W().result(), QDialog::Rejected);
  EXPECT_EQ(Log(), std::string("Bios Version: VX300 APP 1.1.1\r\n") + log_text::kUpdating +
                       log_text::kUpdateSuccess);
  EXPECT_EQ(port.Device().CompletedImages(), 1);

  // Called off, the close never comes: the job ends and the window stays.
  Open([&](MainWindow& w) {
    w.SetPortName("COM3");
    w.SetImagePath(path);
  });
  SleepGate second(1);
  session_.UseSleep(second.Function());
  ASSERT_TRUE(port.Device().WaitForHangUp(1, 5000));
  UpgradeButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return second.Reached(); }, kJobLimitMs));
  W().reject();
  W().KeepOpen();
  second.Open();
  ASSERT_TRUE(WaitForJobEnd());
  EXPECT_TRUE(W().isVisible());
}

// The reason behind a failure, and its details, as corvane-flash prints
// them, from the log box's context menu.
TEST_F(MainWindowTest, TheLogMenuShowsTheDetailsOfTheLastFailure) {
  devsim::SerialDeviceOptions options = DeviceOnComPort::Fast();
  options.replyToHello = std::optional<std::uint8_t>('X');
  DeviceOnComPort port("COM3", options);
  ASSERT_TRUE(port.Started());
  TempFolder folder;
  const std::string path = folder.WriteFile("app.bin", PatternBytes(300));
  Open([&](MainWindow& w) {
    w.SetPortName("COM3");
    w.SetImagePath(path);
  });
  const auto detailsAction = [](QMenu& menu) -> QAction* {
    for (QAction* action : menu.actions())
      if (action->text() == "Details of the last failure") return action;
    return nullptr;
  };
  std::unique_ptr<QMenu> menu(W().CreateLogMenu());
  ASSERT_NE(detailsAction(*menu), nullptr);
  EXPECT_FALSE(detailsAction(*menu)->isEnabled()) << "no failure yet";

  UpgradeButton()->click();
  ASSERT_TRUE(WaitForJobEnd());
  EXPECT_EQ(Log(), log_text::kUpdatingAbort);
  const std::string reason = "the device on COM3 (" + port.Device().SlavePath() +
                             ") did not answer the greeting: check that it is connected to this "
                             "port and waits in its boot loader (power-cycle it into its boot loader)\n";
  const std::string details = reason + "\nanswer 'X' (0x58) to '1', expected '2' (0x32)\n";
  EXPECT_EQ(W().FailureDetails(), details);

  menu.reset(W().CreateLogMenu());
  ASSERT_TRUE(detailsAction(*menu)->isEnabled());
  auto shown = std::make_shared<bool>(false);
  std::string boxText, boxTitle;
  WhenModalOpens<QMessageBox>(
      [&](QMessageBox& box) {
        boxText = box.text().toStdString();
        boxTitle = box.windowTitle().toStdString();
        box.close();
      },
      shown);
  detailsAction(*menu)->trigger();
  ASSERT_TRUE(*shown);
  EXPECT_EQ(boxTitle, "Details of the last failure");
  EXPECT_EQ(boxText, details);
  // The log itself says only what the system says.
  EXPECT_EQ(Log(), log_text::kUpdatingAbort);
}

TEST_F(MainWindowTest, BrowseConfirmedSetsThePathAndCancelledChangesNothing) {
  TempFolder folder;
  const std::string chosen = folder.WriteFile("firmware.dat", PatternBytes(10));
  Open();
  PathBox()->setText("/before.bin");
  W().SetImagePath("/before.bin");

  auto cancelled = std::make_shared<bool>(false);
  WhenModalOpens<QFileDialog>([](QFileDialog& dialog) { dialog.reject(); }, cancelled);
  W().OnBrowse();
  ASSERT_TRUE(*cancelled);
  EXPECT_EQ(PathBox()->text(), "/before.bin");
  EXPECT_EQ(W().ImagePath(), "/before.bin");
  EXPECT_EQ(W().BrowsePath(), "");

  auto confirmed = std::make_shared<bool>(false);
  QStringList filters, selectedFilter;
  QString suffix, initialName;
  bool anyFile = false, opens = false, stayedOpen = false;
  WhenModalOpens<QFileDialog>(
      [&](QFileDialog& dialog) {
        filters = dialog.nameFilters();
        selectedFilter << dialog.selectedNameFilter();
        suffix = dialog.defaultSuffix();
        anyFile = dialog.fileMode() == QFileDialog::AnyFile;
        opens = dialog.acceptMode() == QFileDialog::AcceptOpen;
        if (auto* name = dialog.findChild<QLineEdit*>("fileNameEdit")) initialName = name->text();
        // Open with the initial wildcard name chooses nothing.
        static_cast<QDialog&>(dialog).accept();
        stayedOpen = dialog.isVisible();
        ChooseFile(dialog, chosen);
      },
      confirmed);
  W().OnBrowse();
  ASSERT_TRUE(*confirmed);
  EXPECT_EQ(filters, QStringList({"Data & Binary Files(*.dat *.bin)", "Data Files(*.dat)",
                                  "Plain Binary Files(*.bin)", "All Files(*)"}));
  EXPECT_EQ(selectedFilter, QStringList({"Data & Binary Files(*.dat *.bin)"}));
  EXPECT_EQ(suffix, "dat");
  EXPECT_EQ(initialName, "*.dat;*.bin");
  EXPECT_TRUE(stayedOpen);
  EXPECT_TRUE(anyFile);
  EXPECT_TRUE(opens);
  // The full path, in the box and both members, without any ControlsToMembers.
  EXPECT_EQ(PathBox()->text().toStdString(), chosen);
  EXPECT_EQ(W().BrowsePath(), chosen);
  EXPECT_EQ(W().ImagePath(), chosen);
}

TEST_F(MainWindowTest, AppendLogPutsTheCaretAtCharacter65535) {
  Open();
  // A short text: the caret goes to its end.
  W().AppendLog("first\r\n");
  W().AppendLog("second\r\n");
  EXPECT_EQ(LogBox()->textCursor().position(), LogBox()->document()->characterCount() - 1);

  // 700 lines of 99 characters and "\r\n": 70700 characters. Character 65535
  // is character 87 of line 648 (each line 101 characters; in the document
  // each line takes 100 positions).
  std::string line(99, 'x');
  line += "\r\n";
  std::string text;
  for (int i = 0; i < 700; ++i) text += line;
  LogBox()->clear();
  W().AppendLog(text);
  EXPECT_EQ(LogBox()->textCursor().position(), 648 * 100 + 87);
  EXPECT_FALSE(LogBox()->textCursor().hasSelection());

  // Text from a zero byte on never reaches the box.
  LogBox()->clear();
  W().AppendLog(std::string("ab\0cd\r\n", 7));
  EXPECT_EQ(Log(), "ab");
}

// Enter in the path box keeps the window (the system closes it: a typed path
// and Enter lost the window).
TEST_F(MainWindowTest, EnterClosesTheWindowUnlessOnAPushButtonOrInATextBox) {
  struct EnterCase {
    int focusId;
    bool closes;
  };
  const EnterCase cases[] = {
      {kMainPathBox, false}, {kMainRs232, true}, {kMainPortList, true},
      {kMainLogBox, false}, {kMainBrowse, false},
  };
  for (const EnterCase& c : cases) {
    SCOPED_TRACE(c.focusId);
    Open();
    QWidget* target = W().Control(c.focusId);
    if (c.focusId == kMainBrowse) {
      // Enter on a push button presses it: here Browse, whose dialog is cancelled.
      auto opened = std::make_shared<bool>(false);
      WhenModalOpens<QFileDialog>([](QFileDialog& dialog) { dialog.reject(); }, opened);
      target->setFocus();
      QTest::keyClick(target, Qt::Key_Return);
      EXPECT_TRUE(*opened);
    } else {
      target->setFocus();
      QTest::keyClick(target, Qt::Key_Return);
    }
    EXPECT_EQ(!W().isVisible(), c.closes);
    if (c.closes) {
      EXPECT_EQ(W().result(), QDialog::Accepted);
    }
    if (c.focusId == kMainLogBox) {
      EXPECT_EQ(Log(), "\r\n");
    }
  }
}

TEST_F(MainWindowTest, UpgradeBootLoaderOpensAFreshModalWindowEachTime) {
  Open();
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening);
    auto opened = std::make_shared<bool>(false);
    bool showedUsb = false, modal = false;
    std::string log;
    WhenModalOpens<BootLoaderWindow>(
        [&](BootLoaderWindow& loader) {
          modal = loader.isModal();
          showedUsb = qobject_cast<QRadioButton*>(loader.Control(kLoaderUsb))->isChecked();
          log = LogOf(loader.Control(kLoaderLogBox));
          // The log is not kept, the choice of USB is (stored as it is clicked).
          loader.AppendLog("opening " + std::to_string(opening) + "\r\n");
          QTest::mouseClick(loader.Control(kLoaderUsb), Qt::LeftButton);
          loader.reject();
        },
        opened);
    W().Window().Command(kCommandUpgradeBootLoader)->trigger();
    ASSERT_TRUE(*opened);
    EXPECT_TRUE(modal);
    EXPECT_EQ(log, "");
    EXPECT_EQ(showedUsb, opening == 1);
  }
  // The boot loader window's choice is its own.
  EXPECT_TRUE(Rs232()->isChecked());
  EXPECT_TRUE(W().isVisible());
  W().Window().Command(kCommandExit)->trigger();
  EXPECT_FALSE(W().isVisible());
  EXPECT_EQ(W().result(), QDialog::Rejected);
}

}  // namespace
}  // namespace corvane::ui

namespace corvane::ui {
namespace {

TEST_F(MainWindowTest, UsbWithoutADeviceLogsOnlyThatThePortCannotOpen) {
  TempFolder folder;
  Open([&](MainWindow& w) {
    w.SetInterface(kInterfaceUsb);
    w.SetImagePath(folder.WriteFile("app.bin", PatternBytes(300)));
  });
  UpgradeButton()->click();
  EXPECT_EQ(Log(), log_text::kCantOpenPort);
  EXPECT_FALSE(W().JobRunning());
  EXPECT_FALSE(session_.Get().JobRunning());
  // A start that failed has its reason in the details too.
  EXPECT_EQ(W().FailureDetails(),
            "no USB device with vendor 0x8865 and product 0x8856 is connected: connect the device and start its "
            "boot loader; corvane-flash --list shows the USB devices\n");
}

TEST_F(MainWindowTest, UsbApplicationFlashThroughTheListener) {
  devsim::UsbDeviceOptions options;
  options.extraVersionReplies = 1;  // the listener logs the version in application mode
  corvane::testing::FakeUsbDevice device(*bus_, "/dev/hidraw-test0", options);
  TempFolder folder;
  const auto image = PatternBytes(600);
  Open([&](MainWindow& w) {
    w.SetInterface(kInterfaceUsb);
    w.SetImagePath(folder.WriteFile("app.bin", image));
  });
  UpgradeButton()->click();
  ASSERT_TRUE(WaitForJobEnd());
  EXPECT_EQ(Log(), std::string("Bios Version: VX300 BL 2.03\r\n") + log_text::kUpdating + log_text::kUpdateSuccess);
  EXPECT_EQ(Progress()->maximum(), 3);
  EXPECT_EQ(Progress()->value(), 3) << "full after a success";
  auto received = device.Model().LastImage();
  ASSERT_EQ(received.size(), 3u * 256);
  received.resize(image.size());
  EXPECT_EQ(received, image);
}

}  // namespace
}  // namespace corvane::ui
