// What both upgrade windows add beside their templates: a dropped image file,
// the progress bar's words, port lists that follow the system's serial ports,
// Save Log, and the names and tab order assistive tools and keyboards use.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QComboBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QWindow>
#include <filesystem>
#include <fstream>

#include "jobs/log_text.h"
#include "platform/config_paths.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/ui_test_support.h"
#include "ui/about_box.h"
#include "ui/about_box_template.h"
#include "ui/boot_loader_window.h"
#include "ui/boot_loader_window_template.h"
#include "ui/main_window.h"
#include "ui/main_window_template.h"
#include "ui/progress_text.h"
#include "ui/serial_port_source.h"

namespace corvane::ui {
namespace {

using corvane::testing::PatternBytes;
using corvane::testing::ReadFileBytes;
using corvane::testing::TempFolder;
using testing::ChooseFile;
using testing::DeviceOnComPort;
using testing::LogOf;
using testing::WhenModalOpens;
using namespace std::chrono_literals;

constexpr int kJobLimitMs = 20000;

// A port source the test drives: its list, and Changed when the test says so.
class FakePortSource : public SerialPortSource {
 public:
  std::vector<std::string> Ports() const override { return ports; }
  void Become(std::vector<std::string> now) {
    ports = std::move(now);
    emit Changed();
  }
  std::vector<std::string> ports;
};

QStringList Items(const QComboBox& list) {
  QStringList items;
  for (int i = 0; i < list.count(); ++i) items << list.itemText(i);
  return items;
}

// ---- the progress text, on a clock the test moves ----

struct ProgressStep {
  std::chrono::milliseconds at;
  std::uint32_t pos;
};
struct ProgressCase {
  const char* what;
  std::uint32_t blocks;
  std::vector<ProgressStep> steps;
  const char* lastText;
};

TEST(ProgressTextTest, PercentageAndTimeLeftFromTheFirstBlockOn) {
  const ProgressCase cases[] = {
      {"no time before three blocks have gone", 100, {{0ms, 1}, {1000ms, 2}, {2000ms, 3}}, "3 %"},
      {"37 of 100 at 2 s a block; the handshake before the first block does not count", 100,
       {{90s, 1}, {162s, 37}}, "37 % - 2:08 left"},
      {"200 kB at 9600 baud, after four blocks", 800, {{0ms, 1}, {1200ms, 5}}, "0 % - 3:59 left"},
      {"an hour and more", 10000, {{0ms, 1}, {10s, 11}}, "0 % - 2:46:30 left"},
      {"the last block", 8, {{0ms, 1}, {7s, 8}}, "100 % - 0:01 left"},
      {"a part of a second left is shown as a second", 1000, {{0ms, 1}, {1000ms, 999}}, "99 % - 0:01 left"},
      {"back to 0: the job's end, or a new transfer", 8, {{0ms, 1}, {5s, 6}, {6s, 0}}, "0 %"},
      {"after going back, the time counts again from there", 100,
       {{0ms, 1}, {10s, 11}, {11s, 0}, {12s, 1}, {13s, 4}}, "4 % - 0:49 left"},
      {"an empty range", 0, {{0ms, 0}}, "0 %"},
  };
  for (const ProgressCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::chrono::steady_clock::time_point now{};
    ProgressText text([&now] { return now; });
    text.Start(c.blocks);
    QString last;
    for (const ProgressStep& step : c.steps) {
      now = std::chrono::steady_clock::time_point{} + step.at;
      last = text.At(step.pos);
    }
    EXPECT_EQ(last.toStdString(), c.lastText);
  }
}

TEST(ProgressTextTest, ANewRangeForgetsTheLastTransfersRate) {
  std::chrono::steady_clock::time_point now{};
  ProgressText text([&now] { return now; });
  text.Start(100);
  text.At(1);
  now += 10s;
  EXPECT_EQ(text.At(11).toStdString(), "11 % - 1:30 left");
  text.Start(100);
  now += 1s;
  text.At(11);
  now += 1s;
  EXPECT_EQ(text.At(12).toStdString(), "12 %");
}

// ---- the windows ----

class ConveniencesTest : public ::testing::Test {
 protected:
  MainWindow& OpenMain(const std::function<void(MainWindow&)>& prepare = {}) {
    main_ = std::make_unique<MainWindow>(session_);
    main_->UsePortSource(ports_);
    if (prepare) prepare(*main_);
    main_->Create();
    main_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(main_.get()));
    return *main_;
  }
  BootLoaderWindow& OpenLoader() {
    loader_ = std::make_unique<BootLoaderWindow>(session_);
    loader_->UsePortSource(ports_);
    loader_->Create();
    loader_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(loader_.get()));
    return *loader_;
  }

  testing::TestSession session_;
  FakePortSource ports_;
  std::unique_ptr<MainWindow> main_;
  std::unique_ptr<BootLoaderWindow> loader_;
};

TEST_F(ConveniencesTest, TheBarShowsPercentAndTimeLeftWhileTheJobRunsAndIsFullAfterASuccess) {
  DeviceOnComPort port("COM3");
  ASSERT_TRUE(port.Started());
  TempFolder folder;
  const std::string path = folder.WriteFile("app.bin", PatternBytes(8 * 256));
  // Every reading of the clock is one second after the last.
  auto now = std::make_shared<std::chrono::steady_clock::time_point>();
  MainWindow& w = OpenMain([&](MainWindow& window) {
    window.SetPortName("COM3");
    window.SetImagePath(path);
    window.UseClock([now] { return *now += 1s; });
  });
  auto* bar = qobject_cast<QProgressBar*>(w.Control(kMainProgress));
  EXPECT_FALSE(bar->isTextVisible());
  QStringList shown;
  QObject::connect(bar, &QProgressBar::valueChanged, [&] { shown << (bar->isTextVisible() ? bar->text() : "-"); });

  qobject_cast<QPushButton*>(w.Control(kMainUpgrade))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.JobRunning(); }, kJobLimitMs));
  const std::string log = LogOf(w.Control(kMainLogBox));
  ASSERT_TRUE(log.ends_with(log_text::kUpdateSuccess)) << log;
  EXPECT_EQ(shown, QStringList({"12 %", "25 %", "37 %", "50 % - 0:05 left", "62 % - 0:04 left", "75 % - 0:03 left",
                                "87 % - 0:02 left", "100 % - 0:01 left", "0 %", "-"}));
  // The job's end takes the words away; after a success the bar is full.
  EXPECT_FALSE(bar->isTextVisible());
  EXPECT_EQ(bar->value(), bar->maximum());
}

// What a drag carries, and whether a window takes it.
struct DropCase {
  const char* what;
  std::function<QList<QUrl>(const TempFolder&)> urls;  // none: plain text only
  bool taken;
};

std::unique_ptr<QMimeData> Carrying(const std::optional<QList<QUrl>>& urls) {
  auto data = std::make_unique<QMimeData>();
  if (urls) data->setUrls(*urls);
  data->setText(QStringLiteral("/some/text.bin"));
  return data;
}

// Drags `data` onto `window` over `control`, as the window system hands it
// in, and drops it there. True when the window took the drag.
bool DragAndDrop(QWidget& window, QWidget& control, const QMimeData& data) {
  const QPointF at = control.mapTo(&window, control.rect().center());
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window.windowHandle(), &enter);
  QDropEvent drop(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window.windowHandle(), &drop);
  return enter.isAccepted();
}

TEST_F(ConveniencesTest, OneLocalFileDroppedIsTakenAsBrowseTakesItAndAnythingElseIsRefused) {
  TempFolder folder;
  const std::string image = folder.WriteFile("fw.dat", PatternBytes(10));
  folder.WriteFile("other.bin", PatternBytes(10));
  std::filesystem::create_directory(folder.File("images"));
  const auto file = [](const TempFolder& f, const char* name) {
    return QUrl::fromLocalFile(QString::fromStdString(f.File(name)));
  };
  const DropCase cases[] = {
      {"two files", [&](const TempFolder& f) { return QList<QUrl>{file(f, "fw.dat"), file(f, "other.bin")}; }, false},
      {"a folder", [&](const TempFolder& f) { return QList<QUrl>{file(f, "images")}; }, false},
      {"a web address", [](const TempFolder&) { return QList<QUrl>{QUrl("https://example.org/fw.dat")}; }, false},
      {"a file that is not there", [&](const TempFolder& f) { return QList<QUrl>{file(f, "gone.dat")}; }, false},
      {"text only", nullptr, false},
      {"one local file", [&](const TempFolder& f) { return QList<QUrl>{file(f, "fw.dat")}; }, true},
  };
  MainWindow& w = OpenMain([](MainWindow& window) { window.SetImagePath("/before.bin"); });
  auto* pathBox = qobject_cast<QLineEdit*>(w.Control(kMainPathBox));
  for (const DropCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto data = Carrying(c.urls ? std::optional(c.urls(folder)) : std::nullopt);
    // Over the path box and the log box, whose own drops the window takes over.
    for (int over : {kMainPathBox, kMainLogBox}) {
      EXPECT_EQ(DragAndDrop(w, *w.Control(over), *data), c.taken);
      EXPECT_EQ(pathBox->text().toStdString(), c.taken ? image : "/before.bin");
      EXPECT_EQ(w.ImagePath(), c.taken ? image : "/before.bin");
      EXPECT_EQ(w.BrowsePath(), c.taken ? image : "");
    }
  }
  // Stored as Browse stores it: the next window starts with it. The boot
  // loader window takes one the same way, into its own value.
  MainWindow next(session_);
  EXPECT_EQ(next.ImagePath(), image);
  BootLoaderWindow& loader = OpenLoader();
  const auto data = Carrying(QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(folder.File("other.bin")))});
  EXPECT_TRUE(DragAndDrop(loader, *loader.Control(kLoaderProgress), *data));
  EXPECT_EQ(qobject_cast<QLineEdit*>(loader.Control(kLoaderPathBox))->text().toStdString(), folder.File("other.bin"));
  EXPECT_EQ(BootLoaderWindow(session_).ImagePath(), folder.File("other.bin"));
  EXPECT_EQ(MainWindow(session_).ImagePath(), image);
}

TEST_F(ConveniencesTest, ThePortListFollowsThePortsAndKeepsTheChoice) {
  ports_.ports = {"/dev/ttyUSB0"};
  MainWindow& w = OpenMain([](MainWindow& window) { window.SetPortName("COM2"); });
  auto* list = qobject_cast<QComboBox*>(w.Control(kMainPortList));
  EXPECT_EQ(Items(*list), QStringList({"/dev/ttyUSB0", "COM1", "COM2", "COM3", "COM4"}));
  EXPECT_EQ(list->currentText(), "COM2");

  // One comes: listed in its sorted place, the choice stays.
  ports_.Become({"/dev/ttyUSB0", "/dev/ttyACM0"});
  EXPECT_EQ(Items(*list), QStringList({"/dev/ttyACM0", "/dev/ttyUSB0", "COM1", "COM2", "COM3", "COM4"}));
  EXPECT_EQ(list->currentText(), "COM2");

  // The chosen one goes: it stays, chosen, and fails as a missing port does;
  // the other that goes is no longer offered.
  list->setCurrentIndex(list->findText("/dev/ttyUSB0"));
  w.OnPortChange();
  ports_.Become({});
  EXPECT_EQ(Items(*list), QStringList({"/dev/ttyUSB0", "COM1", "COM2", "COM3", "COM4"}));
  EXPECT_EQ(list->currentText(), "/dev/ttyUSB0");
  TempFolder folder;
  w.SetImagePath(folder.WriteFile("app.bin", PatternBytes(300)));
  w.MembersToControls();
  qobject_cast<QPushButton*>(w.Control(kMainUpgrade))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.JobRunning(); }, kJobLimitMs));
  EXPECT_EQ(LogOf(w.Control(kMainLogBox)), log_text::kCantOpenPort);

  // Once another is chosen, the next change takes the gone one away. The
  // choice stored is the user's, not the refresh's.
  list->setCurrentIndex(list->findText("COM1"));
  w.OnPortChange();
  ports_.Become({"/dev/ttyACM1"});
  EXPECT_EQ(Items(*list), QStringList({"/dev/ttyACM1", "COM1", "COM2", "COM3", "COM4"}));
  EXPECT_EQ(list->currentText(), "COM1");
  EXPECT_EQ(MainWindow(session_).PortName(), "COM1");
}

// Links put in the per-user port map (the test program's own), taken away
// when the object goes.
class PortMapLinks {
 public:
  ~PortMapLinks() {
    std::error_code error;
    for (const std::string& link : links_) std::filesystem::remove(link, error);
  }
  std::string Link(const std::string& name, const std::string& target) {
    const std::string link = PortMapFolder() + "/" + name;
    std::filesystem::create_directories(PortMapFolder());
    std::filesystem::remove(link);
    std::filesystem::create_symlink(target, link);
    links_.push_back(link);
    return link;
  }

 private:
  std::vector<std::string> links_;
};

// The list's items stay the port names, the values the settings keep; what
// each name stands for is its tooltip and accessible description, and the
// list's own for the chosen port, said anew when a port is chosen.
TEST_F(ConveniencesTest, EachPortItemSaysWhatItsNameStandsForAndKeepsItsName) {
  TempFolder folder;
  const std::string device = folder.WriteFile("device", {});
  const std::string real = std::filesystem::canonical(device).string();
  const std::string gone = folder.File("stopped-simulator");
  PortMapLinks links;
  links.Link("COM1", device);
  const std::string com2 = links.Link("COM2", gone);
  ports_.ports = {"/dev/ttyUSB0"};
  MainWindow& w = OpenMain([](MainWindow& window) { window.SetPortName("COM2"); });
  auto* list = qobject_cast<QComboBox*>(w.Control(kMainPortList));
  EXPECT_EQ(Items(*list), QStringList({"/dev/ttyUSB0", "COM1", "COM2", "COM3", "COM4"}));

  const auto described = [&](const std::string& name) {
    const int index = list->findText(QString::fromStdString(name));
    EXPECT_GE(index, 0) << name;
    const QString tip = list->itemData(index, Qt::ToolTipRole).toString();
    EXPECT_EQ(list->itemData(index, Qt::AccessibleDescriptionRole).toString(), tip) << name;
    return tip.toStdString();
  };
  const std::string com2Gone = "COM2 (" + com2 + " -> " + gone + ": points nowhere)";
  EXPECT_EQ(described("COM1"), "COM1 (" + real + ")");
  EXPECT_EQ(described("COM2"), com2Gone);
  EXPECT_EQ(described("COM3"), "COM3 (/dev/ttyS2: no port-map link)");
  EXPECT_EQ(described("/dev/ttyUSB0"), "");  // a path stands for itself
  EXPECT_EQ(list->currentText(), "COM2");
  EXPECT_EQ(list->toolTip().toStdString(), com2Gone);
  EXPECT_EQ(list->accessibleDescription().toStdString(), com2Gone);

  // Upgrade on the name whose link points nowhere: the log's line as ever.
  w.SetImagePath(folder.WriteFile("app.bin", PatternBytes(300)));
  w.MembersToControls();
  qobject_cast<QPushButton*>(w.Control(kMainUpgrade))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.JobRunning(); }, kJobLimitMs));
  EXPECT_EQ(LogOf(w.Control(kMainLogBox)), log_text::kCantOpenPort);

  // The adapter's link is made again; choosing the name says where it leads
  // now, and the choice stored is the name alone.
  links.Link("COM2", device);
  list->setCurrentIndex(list->findText("COM1"));
  w.OnPortChange();
  EXPECT_EQ(list->toolTip().toStdString(), "COM1 (" + real + ")");
  list->setCurrentIndex(list->findText("COM2"));
  w.OnPortChange();
  EXPECT_EQ(list->toolTip().toStdString(), "COM2 (" + real + ")");
  EXPECT_EQ(described("COM2"), "COM2 (" + real + ")");
  EXPECT_EQ(MainWindow(session_).PortName(), "COM2");
  list->setCurrentIndex(list->findText("/dev/ttyUSB0"));
  EXPECT_EQ(list->toolTip().toStdString(), "");
}

TEST_F(ConveniencesTest, AStoredPortPluggedInAfterStartUpIsChosen) {
  {
    MainWindow first(session_);
    first.UsePortSource(ports_);
    first.Create();
    auto* list = qobject_cast<QComboBox*>(first.Control(kMainPortList));
    ports_.Become({"/dev/ttyUSB3"});
    list->setCurrentIndex(list->findText("/dev/ttyUSB3"));
    first.OnPortChange();
  }
  ports_.ports = {};
  BootLoaderWindow& loader = OpenLoader();  // its own stored port: COM1
  MainWindow& w = OpenMain();
  auto* list = qobject_cast<QComboBox*>(w.Control(kMainPortList));
  EXPECT_EQ(list->currentIndex(), -1) << "the stored port is not there";
  ports_.Become({"/dev/ttyACM0"});
  EXPECT_EQ(list->currentIndex(), -1);
  ports_.Become({"/dev/ttyACM0", "/dev/ttyUSB3"});
  EXPECT_EQ(list->currentText(), "/dev/ttyUSB3");
  // The boot loader window, on the same source, keeps its own choice.
  EXPECT_EQ(qobject_cast<QComboBox*>(loader.Control(kLoaderPortList))->currentText(), "COM1");
}

// The watch on a device folder: serial nodes that come and go give one
// Changed a burst; other nodes give none.
TEST(SystemSerialPortSourceTest, SerialNodesComingAndGoingInTheFolderAreTold) {
  TempFolder devices;
  SystemSerialPortSource source(devices.Path(), 50ms);
  ASSERT_TRUE(source.Watching());
  QSignalSpy changed(&source, &SerialPortSource::Changed);

  devices.WriteFile("hidraw0", {});
  devices.WriteFile("sda1", {});
  EXPECT_FALSE(changed.wait(300));

  devices.WriteFile("ttyUSB0", {});
  devices.WriteFile("ttyACM0", {});
  ASSERT_TRUE(changed.wait(2000));
  QTest::qWait(200);
  EXPECT_EQ(changed.count(), 1);

  std::filesystem::remove(devices.File("ttyUSB0"));
  ASSERT_TRUE(changed.wait(2000));
  EXPECT_EQ(changed.count(), 2);
  std::filesystem::rename(devices.File("ttyACM0"), devices.File("rfcomm0"));
  ASSERT_TRUE(changed.wait(2000));
}

TEST_F(ConveniencesTest, SaveLogWritesTheLogsBytesWithCrLfLineEnds) {
  BootLoaderWindow& w = OpenLoader();
  // Bytes as a device sends them: high and control bytes, CR LF line ends.
  const std::string log = std::string("Bios Version: VX300 BL \xE9\x7F\x01 1.0\r\n") + log_text::kUpdating +
                          log_text::kUpdateSuccess;
  w.AppendLog(log);

  std::unique_ptr<QMenu> menu(w.CreateLogMenu());
  std::map<QString, QAction*> actions;
  for (QAction* action : menu->actions()) actions[action->objectName().isEmpty() ? action->text() : action->objectName()] = action;
  EXPECT_TRUE(actions.count("edit-copy") && actions.count("select-all")) << "the box's own entries stay";
  ASSERT_TRUE(actions.count("Save Log..."));

  TempFolder folder;
  const std::string file = folder.File("bench-3.log");
  auto chosen = std::make_shared<bool>(false);
  WhenModalOpens<QFileDialog>([&](QFileDialog& dialog) { ChooseFile(dialog, file); }, chosen);
  actions["Save Log..."]->trigger();
  ASSERT_TRUE(*chosen);
  const std::vector<std::uint8_t> saved = ReadFileBytes(file);
  EXPECT_EQ(std::string(saved.begin(), saved.end()), log);

  // A file that cannot be written is said so, and nothing is left behind.
  std::string why;
  EXPECT_FALSE(w.SaveLog(folder.File("no-such-folder/x.log"), &why));
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(std::filesystem::exists(folder.File("no-such-folder")));
}

// ---- names and keyboard ----

struct NameCase {
  int id;
  const char* name;
};

// The name a screen reader gives a control: on Linux a list's own name is its
// choice, and its label comes from the label relation.
std::string AnnouncedName(QWidget* control) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
  if (!accessible) return "(not accessible)";
  if (qobject_cast<QComboBox*>(control)) {
    const auto labels = accessible->relations(QAccessible::Label);
    if (labels.size() != 1) return "(labels: " + std::to_string(labels.size()) + ")";
    EXPECT_EQ(control->accessibleName(), labels.first().first->text(QAccessible::Name));
    return control->accessibleName().toStdString();
  }
  return accessible->text(QAccessible::Name).toStdString();
}

void ExpectNames(const TemplateDialog& window, std::initializer_list<NameCase> cases) {
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(AnnouncedName(window.Control(c.id)), c.name);
  }
  for (QWidget* control : window.Window().Controls())
    EXPECT_FALSE(AnnouncedName(control).empty()) << control->metaObject()->className();
}

TEST_F(ConveniencesTest, EveryControlIsNamedByItsCaptionOrLabel) {
  MainWindow& w = OpenMain();
  ExpectNames(w, {{kMainLogBox, "Log"},
                  {kMainUpgrade, "Upgrade"},
                  {kMainRs232, "RS232"},
                  {kMainPortList, "Port Name"},
                  {kMainBaudList, "Baud Rate"},
                  {kMainProgress, "Progress"},
                  {kMainPathBox, "Application File"},
                  {kMainBrowse, "Browse"},
                  {kMainTitleLine, "VX300 Corvane V1.1.1"}});
  // A screen reader's "Port Name, COM1".
  EXPECT_EQ(QAccessible::queryAccessibleInterface(w.Control(kMainPortList))->text(QAccessible::Value), "COM1");

  BootLoaderWindow& loader = OpenLoader();
  ExpectNames(loader, {{kLoaderPathBox, "BootLoader File"},
                       {kLoaderLogBox, "Log"},
                       {kLoaderPortList, "Port Name"},
                       {kLoaderBaudList, "Baud Rate"},
                       {kLoaderProgress, "Progress"}});
  AboutBox about(nullptr);
  about.Create();
  ExpectNames(about, {{kAboutOk, "OK"}, {kAboutCompany, "The Corvane Project"}});
}

// Tab walks the template's tab stops in template order, and round again.
void ExpectTabOrder(TemplateDialog& window, const std::vector<int>& ids) {
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  window.Control(ids.front())->setFocus(Qt::TabFocusReason);
  for (std::size_t step = 1; step <= ids.size(); ++step) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), window.Control(ids[step % ids.size()])) << "after Tab " << step;
  }
}

TEST_F(ConveniencesTest, TabFollowsTheTemplatesTabStops) {
  MainWindow& w = OpenMain();
  ExpectTabOrder(w, {kMainUpgrade, kMainPortList, kMainBaudList, kMainPathBox, kMainBrowse});
  w.hide();
  BootLoaderWindow& loader = OpenLoader();
  ExpectTabOrder(loader,
                 {kLoaderUpgrade, kLoaderPathBox, kLoaderBrowse, kLoaderLogBox, kLoaderPortList, kLoaderBaudList});
}

}  // namespace
}  // namespace corvane::ui
