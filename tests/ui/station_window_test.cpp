// The station window on the offscreen platform: its tiles follow simulated
// units on the virtual HID bus and a simulated device on a serial port, its
// tiles are named for screen readers by socket and state, and Start and Stop
// are enabled as the station runs.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <fstream>
#include <memory>
#include <string>

#include "hid/virtual_hid_bus.h"
#include "serial/system_serial_port.h"
#include "settings/station_settings.h"
#include "settings/window_settings.h"
#include "station/socket_status.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/ui_test_support.h"
#include "tools/devsim/usb_virtual_device.h"
#include "ui/main_window.h"
#include "ui/main_window_template.h"
#include "ui/serial_port_source.h"
#include "ui/station_tile.h"
#include "ui/station_window.h"
#include "ui/station_window_template.h"

namespace corvane::ui {
namespace {

using testing::DeviceOnComPort;
using testing::WhenModalOpens;

constexpr int kLimitMs = 20000;

class NoPorts final : public SerialPortSource {
 public:
  std::vector<std::string> Ports() const override { return {}; }
};

// What a screen reader is told of a widget.
QString SpokenName(QWidget* widget) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
  return accessible ? accessible->text(QAccessible::Name) : QString();
}

class StationWindowTest : public ::testing::Test {
 protected:
  // Each socket's session on a virtual bus of its own in the test's folder,
  // with the job sleeps short.
  std::function<SessionOptions()> Sessions() {
    return [folder = bus_.Path()] {
      SessionOptions options(MakeVirtualHidBus(folder), MakeSystemSerialPort);
      options.sleep = testing::ShortSleep();
      return options;
    };
  }

  // The window with the test's image and every USB unit as its sockets,
  // whatever an earlier test stored; `prepare` changes that.
  void Open(const std::function<void(StationWindow&)>& prepare = {}) {
    window_ = std::make_unique<StationWindow>(Sessions(), ports_);
    window_->SetImagePath(image_);
    window_->SetKind(0);
    window_->SetBaudRate("9600");
    window_->SetEveryUsbUnit(true);
    window_->SetUsbPaths("");
    window_->SetPorts({});
    window_->SetReportPath("");
    if (prepare) prepare(*window_);
    window_->Create();
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  // A unit plugged into the bus now.
  devsim::VirtualUsbDevice& Plug(const std::string& name, devsim::UsbDeviceOptions options = {}) {
    units_.push_back(std::make_unique<devsim::VirtualUsbDevice>(bus_.Path(), name, std::move(options)));
    std::string error;
    EXPECT_TRUE(units_.back()->Start(error)) << error;
    return *units_.back();
  }

  QPushButton* Button(int id) { return qobject_cast<QPushButton*>(window_->Control(id)); }

  // The tile of the socket `name`, nullptr while there is none.
  StationTile* Tile(const std::string& name) {
    for (StationTile* tile : window_->Tiles())
      if (tile->Status().name == name) return tile;
    return nullptr;
  }

  // Waits until the tile of `name` is spoken of as "NAME: state".
  bool WaitForState(const std::string& name, const char* state) {
    const QString spoken = QString::fromStdString(name) + QStringLiteral(": ") + QString::fromLatin1(state);
    return QTest::qWaitFor(
        [&] {
          StationTile* tile = Tile(name);
          return tile && SpokenName(tile) == spoken;
        },
        kLimitMs);
  }

  bool WaitForStopped() {
    return QTest::qWaitFor([&] { return !window_->Running(); }, kLimitMs);
  }

  testing::TestSession session_;
  corvane::testing::TempFolder bus_;
  corvane::testing::TempFolder files_;
  std::string image_ = files_.WriteFile("vx300-app.bin", corvane::testing::PatternBytes(6 * 256));
  NoPorts ports_;
  std::unique_ptr<StationWindow> window_;
  // Destroyed before the window: each unit leaves the bus first.
  std::vector<std::unique_ptr<devsim::VirtualUsbDevice>> units_;

  void TearDown() override {
    window_.reset();
    units_.clear();
  }
};

// Units plugged in as every-USB-unit sockets: each gets a tile that goes
// waiting -> flashing -> passed (or failed, with the reason's first words on
// it), a unit left in place stays passed, and one pulled out is waited for
// again. The foot line counts units.
TEST_F(StationWindowTest, TilesFollowTheUnitsAsTheyAreFlashedAndPulled) {
  Open();
  EXPECT_TRUE(window_->Tiles().empty());
  QTest::mouseClick(Button(kStationStart), Qt::LeftButton);
  ASSERT_TRUE(window_->Running());

  devsim::UsbDeviceOptions slow;
  slow.replyDelay = std::chrono::milliseconds(20);  // slow enough to be seen flashing
  const std::string good = Plug("unit-good", slow).Path();
  devsim::UsbDeviceOptions refusing;
  refusing.rejectSize = true;
  const std::string bad = Plug("unit-bad", refusing).Path();

  ASSERT_TRUE(WaitForState(good, "flashing"));
  StationTile* tile = Tile(good);
  EXPECT_EQ(tile->StateText(), "Flashing");
  EXPECT_TRUE(tile->ProgressShown());
  EXPECT_TRUE(tile->ProgressWords().contains(QStringLiteral(" %"))) << tile->ProgressWords().toStdString();

  ASSERT_TRUE(WaitForState(good, "passed"));
  ASSERT_TRUE(WaitForState(bad, "failed"));
  EXPECT_EQ(Tile(good)->StateText(), "Passed");
  EXPECT_FALSE(Tile(good)->ProgressShown());
  EXPECT_TRUE(Tile(good)->ReasonText().isEmpty());
  StationTile* failed = Tile(bad);
  EXPECT_EQ(failed->StateText(), "Failed");
  ASSERT_FALSE(failed->Status().reason.empty());
  EXPECT_FALSE(failed->ReasonText().isEmpty());
  EXPECT_TRUE(QString::fromStdString(failed->Status().reason).startsWith(failed->ReasonText().remove("...")));
  // The whole reason is in its tooltip and its details, the log in the details.
  EXPECT_TRUE(failed->toolTip().contains(QString::fromStdString(failed->Status().reason)));
  const QString details = window_->Details(1);
  EXPECT_TRUE(details.startsWith(QString::fromStdString(bad) + ": failed")) << details.toStdString();
  ASSERT_FALSE(failed->Status().log.empty());
  EXPECT_TRUE(details.contains(QString::fromStdString(failed->Status().log.front())));
  EXPECT_TRUE(window_->TallyText().startsWith("Passed: 1    Failed: 1")) << window_->TallyText().toStdString();

  // Left in place, the unit is not flashed again; pulled out, its socket waits.
  QTest::qWait(300);
  EXPECT_EQ(SpokenName(Tile(good)), QString::fromStdString(good) + ": passed");
  units_.front()->Stop();
  ASSERT_TRUE(WaitForState(good, "waiting"));
  EXPECT_EQ(Tile(good)->StateText(), "Waiting");
  EXPECT_EQ(window_->Tiles().size(), 2u);

  QTest::mouseClick(Button(kStationStop), Qt::LeftButton);
  ASSERT_TRUE(WaitForStopped());
}

// The keyboard reaches the tiles after Stop, and Enter or Space on a tile
// shows its socket and state, the whole reason and the unit's log.
TEST_F(StationWindowTest, ATileIsReachedWithTabAndOpensItsDetails) {
  Open();
  QTest::mouseClick(Button(kStationStart), Qt::LeftButton);
  devsim::UsbDeviceOptions refusing;
  refusing.rejectSize = true;
  const std::string unit = Plug("unit-bad", refusing).Path();
  ASSERT_TRUE(WaitForState(unit, "failed"));
  StationTile* tile = Tile(unit);
  EXPECT_EQ(window_->Control(kStationStop)->nextInFocusChain(), tile);
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
    SCOPED_TRACE(key);
    auto opened = std::make_shared<bool>(false);
    QString text, log;
    WhenModalOpens<QMessageBox>(
        [&](QMessageBox& box) {
          text = box.text();
          log = box.detailedText();
          box.reject();
        },
        opened);
    tile->setFocus();
    QTest::keyClick(tile, key);
    EXPECT_TRUE(*opened);
    EXPECT_TRUE(text.startsWith(QString::fromStdString(unit) + ": failed")) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromStdString(tile->Status().reason)));
    ASSERT_FALSE(tile->Status().log.empty());
    EXPECT_TRUE(log.contains(QString::fromStdString(tile->Status().log.back())));
  }
  EXPECT_TRUE(window_->isVisible());
  QTest::mouseClick(Button(kStationStop), Qt::LeftButton);
  ASSERT_TRUE(WaitForStopped());
}

// A serial socket from the port list: waiting until the device on the port
// answers, then flashed.
TEST_F(StationWindowTest, ASerialPortChosenFromTheListIsASocket) {
  Open([](StationWindow& window) {
    window.SetEveryUsbUnit(false);
    window.SetPorts({"COM3"});
  });
  auto* list = qobject_cast<QListWidget*>(window_->Control(kStationPortList));
  ASSERT_EQ(list->findItems("COM3", Qt::MatchExactly).size(), 1);
  EXPECT_EQ(list->findItems("COM3", Qt::MatchExactly).first()->checkState(), Qt::Checked);
  QTest::mouseClick(Button(kStationStart), Qt::LeftButton);
  ASSERT_TRUE(WaitForState("COM3", "waiting"));
  DeviceOnComPort device("COM3");
  ASSERT_TRUE(device.Started());
  ASSERT_TRUE(WaitForState("COM3", "passed"));
  QTest::mouseClick(Button(kStationStop), Qt::LeftButton);
  ASSERT_TRUE(WaitForStopped());
}

// Start and Stop: Start is refused without an image or a socket; while the
// station runs Start and the choices are disabled and Stop enabled; Stop is
// disabled once pressed and Start comes back when the running job has ended.
TEST_F(StationWindowTest, StartAndStopAreEnabledAsTheStationRuns) {
  struct Refusal {
    const char* what;
    std::function<void(StationWindow&)> prepare;
    const char* notice;
  };
  const Refusal refusals[] = {
      {"no image", [](StationWindow& w) { w.SetImagePath(""); }, "Choose the image file first"},
      {"no socket", [](StationWindow& w) { w.SetEveryUsbUnit(false); }, "Choose the sockets first"},
      {"report is the image", [this](StationWindow& w) { w.SetReportPath(image_); }, "The report file is the image"},
      {"report cannot be opened", [this](StationWindow& w) { w.SetReportPath(files_.File("no/such/folder.jsonl")); },
       "The report file cannot be opened"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    Open(refusal.prepare);
    QTest::mouseClick(Button(kStationStart), Qt::LeftButton);
    EXPECT_FALSE(window_->Running());
    EXPECT_TRUE(Button(kStationStart)->isEnabled());
    EXPECT_FALSE(Button(kStationStop)->isEnabled());
    EXPECT_TRUE(window_->NoticeText().startsWith(refusal.notice)) << window_->NoticeText().toStdString();
  }
  EXPECT_EQ(corvane::testing::ReadFileBytes(image_), corvane::testing::PatternBytes(6 * 256));

  Open();
  EXPECT_TRUE(Button(kStationStart)->isEnabled());
  EXPECT_FALSE(Button(kStationStop)->isEnabled());
  devsim::UsbDeviceOptions slow;
  slow.replyDelay = std::chrono::milliseconds(100);
  const std::string unit = Plug("unit-slow", slow).Path();
  QTest::mouseClick(Button(kStationStart), Qt::LeftButton);
  EXPECT_TRUE(window_->Running());
  EXPECT_FALSE(Button(kStationStart)->isEnabled());
  EXPECT_TRUE(Button(kStationStop)->isEnabled());
  for (int id : {kStationEveryUsb, kStationPortList, kStationPathBox, kStationBaudList, kStationReportBox})
    EXPECT_FALSE(window_->Control(id)->isEnabled()) << id;
  ASSERT_TRUE(WaitForState(unit, "flashing"));

  QTest::mouseClick(Button(kStationStop), Qt::LeftButton);
  EXPECT_FALSE(Button(kStationStop)->isEnabled());
  EXPECT_TRUE(window_->NoticeText().startsWith("Stopping")) << window_->NoticeText().toStdString();
  ASSERT_TRUE(WaitForStopped());
  EXPECT_TRUE(window_->NoticeText().isEmpty()) << window_->NoticeText().toStdString();
  EXPECT_TRUE(Button(kStationStart)->isEnabled());
  EXPECT_FALSE(Button(kStationStop)->isEnabled());
  EXPECT_TRUE(window_->Control(kStationPathBox)->isEnabled());
  // The stopped unit's job did not pass.
  EXPECT_EQ(SpokenName(Tile(unit)), QString::fromStdString(unit) + ": failed");

  // Started again: the last run's tiles give way to the new run's, which
  // flashes the unit still in its socket.
  QTest::mouseClick(Button(kStationStart), Qt::LeftButton);
  ASSERT_TRUE(window_->Running());
  ASSERT_TRUE(WaitForState(unit, "flashing"));
  EXPECT_EQ(window_->Tiles().size(), 1u);
  EXPECT_TRUE(window_->TallyText().startsWith("Passed: 0    Failed: 0")) << window_->TallyText().toStdString();
  QTest::mouseClick(Button(kStationStop), Qt::LeftButton);
  ASSERT_TRUE(WaitForStopped());
}

// Closing the window while the station runs stops it first; the window
// closes once the running job has ended.
TEST_F(StationWindowTest, ClosingWhileRunningStopsTheStationFirst) {
  Open();
  devsim::UsbDeviceOptions slow;
  slow.replyDelay = std::chrono::milliseconds(100);
  const std::string unit = Plug("unit-slow", slow).Path();
  QTest::mouseClick(Button(kStationStart), Qt::LeftButton);
  ASSERT_TRUE(WaitForState(unit, "flashing"));
  window_->reject();
  EXPECT_TRUE(window_->isVisible());
  EXPECT_TRUE(window_->NoticeText().startsWith("Stopping")) << window_->NoticeText().toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->isVisible(); }, kLimitMs));
  EXPECT_FALSE(window_->Running());
}

// The records go to the chosen report file, one per attempt.
TEST_F(StationWindowTest, RecordsGoToTheChosenReport) {
  const std::string report = files_.File("line.jsonl");
  Open([&](StationWindow& window) { window.SetReportPath(report); });
  QTest::mouseClick(Button(kStationStart), Qt::LeftButton);
  const std::string unit = Plug("unit").Path();
  ASSERT_TRUE(WaitForState(unit, "passed"));
  QTest::mouseClick(Button(kStationStop), Qt::LeftButton);
  ASSERT_TRUE(WaitForStopped());
  std::ifstream file(report);
  std::string line, last;
  int lines = 0;
  while (std::getline(file, line)) {
    ++lines;
    last = line;
  }
  EXPECT_EQ(lines, 1);
  EXPECT_NE(last.find("\"result\":\"success\""), std::string::npos) << last;
  EXPECT_NE(last.find("\"attempt\":1"), std::string::npos) << last;
}

// The choices a station started with are what the next station window
// starts from; a refused Start stores nothing, and a stored kind or flag
// other than 0 and 1 is not taken.
TEST_F(StationWindowTest, TheChoicesItStartedWithAreStoredForTheNextWindow) {
  {
    // The key the main window makes at the program's first start.
    SettingsKey key;
    ASSERT_EQ(key.Create(*CurrentUserSettingsStore(), SettingsPath, key_access::kReadWrite), settings_status::kOk);
  }
  const std::string paths = bus_.File("left") + " " + bus_.File("right");
  const std::string report = files_.File("line.jsonl");
  Open([&](StationWindow& window) {
    window.SetKind(1);
    window.SetBaudRate("57600");
    window.SetEveryUsbUnit(false);
    window.SetUsbPaths(paths);
    window.SetPorts({"COM2", "COM4"});
    window.SetReportPath(report);
  });
  QTest::mouseClick(Button(kStationStart), Qt::LeftButton);
  ASSERT_TRUE(window_->Running()) << window_->NoticeText().toStdString();
  QTest::mouseClick(Button(kStationStop), Qt::LeftButton);
  ASSERT_TRUE(WaitForStopped());
  window_.reset();

  // Refused: nothing stored.
  StationWindow refused(Sessions(), ports_);
  refused.SetImagePath("");
  refused.Create();
  qobject_cast<QPushButton*>(refused.Control(kStationStart))->click();
  ASSERT_FALSE(refused.Running());

  const auto expectStored = [&](StationWindow& next, std::int32_t kind) {
    next.Create();
    EXPECT_EQ(next.Kind(), kind);
    EXPECT_EQ(next.BaudRate(), "57600");
    EXPECT_EQ(next.ImagePath(), image_);
    EXPECT_FALSE(next.EveryUsbUnit());
    EXPECT_EQ(next.UsbPaths(), paths);
    EXPECT_EQ(next.ReportPath(), report);
    auto* list = qobject_cast<QListWidget*>(next.Control(kStationPortList));
    QStringList checked;
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->checkState() == Qt::Checked) checked << list->item(i)->text();
    EXPECT_EQ(checked, (QStringList{"COM2", "COM4"}));
    EXPECT_EQ(qobject_cast<QRadioButton*>(next.Control(kStationBootLoader))->isChecked(), kind == 1);
  };
  {
    StationWindow next(Sessions(), ports_);
    expectStored(next, 1);
  }
  {
    SettingsKey key;
    ASSERT_EQ(key.Open(*CurrentUserSettingsStore(), SettingsPath, key_access::kReadWrite), settings_status::kOk);
    ASSERT_EQ(key.WriteDword(kStationKindValue, 7), settings_status::kOk);
  }
  StationWindow next(Sessions(), ports_);
  expectStored(next, 0);
}

// File > Station... opens the station window on the program's port list;
// without the station's sessions the command is disabled.
TEST_F(StationWindowTest, TheMainWindowsFileMenuOpensTheStation) {
  {
    MainWindow main(session_);
    main.Create();
    EXPECT_FALSE(main.Window().Command(kCommandStation)->isEnabled());
  }
  MainWindow main(session_);
  main.UseStationSessions(Sessions());
  main.Create();
  QAction* command = main.Window().Command(kCommandStation);
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->text(), "Station...");
  EXPECT_TRUE(command->isEnabled());
  auto opened = std::make_shared<bool>(false);
  QString caption;
  WhenModalOpens<StationWindow>(
      [&caption](StationWindow& window) {
        caption = window.windowTitle();
        window.reject();
      },
      opened);
  command->trigger();
  EXPECT_TRUE(*opened);
  EXPECT_EQ(caption, "Corvane - Station");
}

}  // namespace
}  // namespace corvane::ui
