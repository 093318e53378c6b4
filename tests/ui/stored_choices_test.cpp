// Both upgrade windows over a real settings file in a temporary per-user
// folder: a choice survives closing and a new window, a typed path is stored
// when the box loses the focus and not while typing, each handler stores
// exactly its one value, nothing else writes (Upgrade, OK, Cancel, close), and
// a store that cannot be used leaves the windows working from their defaults.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/settings/store_fixture.h"
#include "tests/ui/ui_test_support.h"
#include "ui/boot_loader_window.h"
#include "ui/boot_loader_window_template.h"
#include "ui/main_window.h"
#include "ui/main_window_template.h"

namespace corvane::ui {
namespace {

using corvane::testing::NumberBytes;
using corvane::testing::PatternBytes;
using corvane::testing::StoredValue;
using corvane::testing::TempFolder;
using corvane::testing::TextBytes;
using testing::ChooseFile;
using testing::ShortSleep;
using testing::WhenModalOpens;

constexpr int kJobLimitMs = 20000;

// What a test needs to know of one of the two windows.
struct WindowKind {
  const char* name;
  std::string prefix;  // of its four value names
  std::function<std::unique_ptr<UpgradeWindow>(Session&)> make;
  int rs232, usb, portList, baudList, pathBox, browse, upgrade;
};

const WindowKind kMainWindow{"main window", "app_", [](Session& session) { return std::make_unique<MainWindow>(session); },
                             kMainRs232, kMainUsb, kMainPortList, kMainBaudList,
                             kMainPathBox, kMainBrowse, kMainUpgrade};
const WindowKind kLoaderWindow{"boot loader window", "loader_",
                               [](Session& session) { return std::make_unique<BootLoaderWindow>(session); },
                               kLoaderRs232, kLoaderUsb, kLoaderPortList, kLoaderBaudList,
                               kLoaderPathBox, kLoaderBrowse, kLoaderUpgrade};

StoredValue Number(const std::string& name, std::uint32_t value) { return {name, 4, NumberBytes(value)}; }
StoredValue Text(const std::string& name, const std::string& value) { return {name, 1, TextBytes(value)}; }

// `values` with each of `changes` put in place of the value of the same name.
std::vector<StoredValue> With(std::vector<StoredValue> values, const std::vector<StoredValue>& changes) {
  for (const StoredValue& change : changes) {
    for (StoredValue& value : values)
      if (value.name == change.name) value = change;
  }
  return values;
}

class StoredChoicesTest : public corvane::testing::SettingsStoreTest {
 protected:
  // Builds, shows and activates a window, so that focus moves as a user's would.
  std::unique_ptr<UpgradeWindow> Open(const WindowKind& kind) {
    auto window = kind.make(session_);
    window->Create();
    window->show();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    return window;
  }

  // Stores these values; a first run of the main window makes the store first.
  void Store(const std::vector<StoredValue>& values) {
    MainWindow firstRun(session_);
    PutValues(values);
  }

  template <class T>
  static T* C(UpgradeWindow& window, int id) {
    return qobject_cast<T*>(window.Control(id));
  }

  // Every value of both windows, in name order; port and baud rate not the
  // defaults, and with a list item before and after them.
  static std::vector<StoredValue> Baseline() {
    return {Text("app_Baudrate", "38400"),    Number("app_Interface", 0),
            Text("app_Path", "/fw/app.dat"),  Text("app_Port", "COM3"),
            Text("loader_Baudrate", "38400"), Number("loader_Interface", 0),
            Text("loader_Path", "/fw/boot.bin"), Text("loader_Port", "COM3")};
  }

  testing::TestSession session_;
};

TEST_F(StoredChoicesTest, UsbChosenAndClosedIsShownByTheNextWindow) {
  for (const WindowKind* kind : {&kMainWindow, &kLoaderWindow}) {
    SCOPED_TRACE(kind->name);
    {
      auto window = Open(*kind);
      ASSERT_TRUE(C<QRadioButton>(*window, kind->rs232)->isChecked());
      QTest::mouseClick(window->Control(kind->usb), Qt::LeftButton);
      window->close();
      EXPECT_FALSE(window->isVisible());
    }
    EXPECT_EQ(Value(kind->prefix + "Interface"), Number(kind->prefix + "Interface", 1));

    auto next = Open(*kind);
    EXPECT_TRUE(C<QRadioButton>(*next, kind->usb)->isChecked());
    EXPECT_FALSE(C<QRadioButton>(*next, kind->rs232)->isChecked());
    EXPECT_FALSE(next->Control(kind->portList)->isEnabled());
    EXPECT_FALSE(next->Control(kind->baudList)->isEnabled());
    EXPECT_EQ(next->Interface(), 1);
  }
  // Each window keeps its own choice: the main window's did not carry over.
  EXPECT_EQ(Values(), With(corvane::testing::FirstRunValues(),
                           {Number("app_Interface", 1), Number("loader_Interface", 1)}));
}

TEST_F(StoredChoicesTest, ATypedPathIsStoredOnLeavingTheBoxNotWhileTyping) {
  for (const WindowKind* kind : {&kMainWindow, &kLoaderWindow}) {
    SCOPED_TRACE(kind->name);
    Store(Baseline());
    auto window = Open(*kind);
    auto* path = C<QLineEdit>(*window, kind->pathBox);
    path->setFocus(Qt::MouseFocusReason);
    path->selectAll();
    QTest::keyClicks(path, "/fw/typed.bin");
    EXPECT_EQ(path->text(), "/fw/typed.bin");
    EXPECT_EQ(Values(), Baseline());

    QTest::keyClick(path, Qt::Key_Tab);
    EXPECT_FALSE(path->hasFocus());
    EXPECT_EQ(Values(), With(Baseline(), {Text(kind->prefix + "Path", "/fw/typed.bin")}));
    EXPECT_EQ(window->ImagePath(), "/fw/typed.bin");
  }
}

// One user action in a window, and the values it must leave written. (Leaving
// the path box is the test above.)
struct TriggerCase {
  const char* what;
  std::vector<StoredValue> before;  // changes to the baseline before the window opens
  std::function<void(const WindowKind&, UpgradeWindow&)> act;
  std::vector<StoredValue> after;  // changes to the baseline (and `before`) afterwards
};

TEST_F(StoredChoicesTest, EachHandlerStoresItsOneValueAndNothingElseWrites) {
  TempFolder folder;
  const std::string chosen = folder.WriteFile("firmware.bin", PatternBytes(10));

  // The controls changed without any event a handler sees, and the path box
  // typed into: a write of any value would show in the store.
  const auto changeEverything = [](const WindowKind& kind, UpgradeWindow& window) {
    C<QComboBox>(window, kind.portList)->setCurrentIndex(C<QComboBox>(window, kind.portList)->findText("COM2"));
    C<QComboBox>(window, kind.baudList)->setCurrentIndex(0);
    C<QRadioButton>(window, kind.usb)->setChecked(true);
    auto* path = C<QLineEdit>(window, kind.pathBox);
    path->setFocus(Qt::MouseFocusReason);
    path->selectAll();
    QTest::keyClicks(path, "/fw/typed.bin");
  };

  const std::vector<TriggerCase> cases = {
      {"RS232 clicked", {Number("@Interface", 1)},
       [](const WindowKind& kind, UpgradeWindow& window) {
         QTest::mouseClick(window.Control(kind.rs232), Qt::LeftButton);
       },
       {Number("@Interface", 0)}},
      {"USB clicked", {},
       [](const WindowKind& kind, UpgradeWindow& window) {
         QTest::mouseClick(window.Control(kind.usb), Qt::LeftButton);
       },
       {Number("@Interface", 1)}},
      {"port chosen", {},
       [](const WindowKind& kind, UpgradeWindow& window) {
         window.Control(kind.portList)->setFocus(Qt::MouseFocusReason);
         QTest::keyClick(window.Control(kind.portList), Qt::Key_Down);
       },
       {Text("@Port", "COM4")}},
      {"baud rate chosen", {},
       [](const WindowKind& kind, UpgradeWindow& window) {
         window.Control(kind.baudList)->setFocus(Qt::MouseFocusReason);
         QTest::keyClick(window.Control(kind.baudList), Qt::Key_Up);
       },
       {Text("@Baudrate", "19200")}},
      {"Browse confirmed", {},
       [&chosen](const WindowKind& kind, UpgradeWindow& window) {
         auto done = std::make_shared<bool>(false);
         WhenModalOpens<QFileDialog>([&chosen](QFileDialog& dialog) { ChooseFile(dialog, chosen); }, done);
         QTest::mouseClick(window.Control(kind.browse), Qt::LeftButton);
         EXPECT_TRUE(*done);
       },
       {Text("@Path", chosen)}},
      {"Browse cancelled", {},
       [](const WindowKind& kind, UpgradeWindow& window) {
         auto done = std::make_shared<bool>(false);
         WhenModalOpens<QFileDialog>([](QFileDialog& dialog) { dialog.reject(); }, done);
         QTest::mouseClick(window.Control(kind.browse), Qt::LeftButton);
         EXPECT_TRUE(*done);
       },
       {}},
      {"Upgrade", {},
       [](const WindowKind& kind, UpgradeWindow& window) {
         C<QLineEdit>(window, kind.pathBox)->setText("/no/such/image.bin");
         C<QComboBox>(window, kind.baudList)->setCurrentIndex(0);
         QTest::mouseClick(window.Control(kind.upgrade), Qt::LeftButton);
         EXPECT_TRUE(QTest::qWaitFor([&] { return !window.JobRunning(); }, kJobLimitMs));
         EXPECT_EQ(window.ImagePath(), "/no/such/image.bin");
       },
       {}},
      {"OK (given with the focus still in the typed-into path box)", {},
       [changeEverything](const WindowKind& kind, UpgradeWindow& window) {
         changeEverything(kind, window);
         // Enter there keeps the window and stores nothing either.
         QTest::keyClick(window.Control(kind.pathBox), Qt::Key_Return);
         EXPECT_TRUE(window.isVisible());
         window.OnOk();
         EXPECT_FALSE(window.isVisible());
         EXPECT_EQ(window.result(), QDialog::Accepted);
         EXPECT_EQ(window.ImagePath(), "/fw/typed.bin");
         EXPECT_EQ(window.Interface(), 1);
       },
       {}},
      {"Cancel (Escape)", {},
       [changeEverything](const WindowKind& kind, UpgradeWindow& window) {
         changeEverything(kind, window);
         QTest::keyClick(window.Control(kind.pathBox), Qt::Key_Escape);
         EXPECT_FALSE(window.isVisible());
         EXPECT_EQ(window.result(), QDialog::Rejected);
       },
       {}},
      {"window destroyed while open", {},
       [changeEverything](const WindowKind& kind, UpgradeWindow& window) {
         changeEverything(kind, window);
         EXPECT_TRUE(window.Control(kind.pathBox)->hasFocus());
       },
       {}},
      {"close box", {},
       [changeEverything](const WindowKind& kind, UpgradeWindow& window) {
         changeEverything(kind, window);
         window.close();
         EXPECT_FALSE(window.isVisible());
       },
       {}},
  };

  for (const WindowKind* kind : {&kMainWindow, &kLoaderWindow}) {
    // The cases name values by what follows the window's prefix.
    const auto resolve = [&](std::vector<StoredValue> values) {
      for (StoredValue& value : values) value.name.replace(0, 1, kind->prefix);
      return values;
    };
    for (const TriggerCase& c : cases) {
      SCOPED_TRACE(std::string(kind->name) + ": " + c.what);
      const std::vector<StoredValue> before = With(Baseline(), resolve(c.before));
      Store(before);
      {
        auto window = Open(*kind);
        c.act(*kind, *window);
      }  // and gone: its end writes nothing either
      EXPECT_EQ(Values(), With(before, resolve(c.after)));
    }
  }
}

TEST_F(StoredChoicesTest, WindowsWorkFromTheirDefaultsWhenTheStoreCannotBeUsed) {
  // The boot loader window never creates the key: with none, it starts from
  // its defaults and its changes are not stored anywhere.
  {
    auto loader = Open(kLoaderWindow);
    EXPECT_TRUE(C<QRadioButton>(*loader, kLoaderRs232)->isChecked());
    EXPECT_EQ(C<QComboBox>(*loader, kLoaderPortList)->currentText(), "COM1");
    QTest::mouseClick(loader->Control(kLoaderUsb), Qt::LeftButton);
    loader->close();
  }
  EXPECT_TRUE(Values().empty());

  // A per-user folder that cannot hold the store (a file in its place): the
  // main window shows its defaults, and its handlers run without effect.
  std::ofstream(ConfigHome()) << "not a folder";
  auto main = Open(kMainWindow);
  EXPECT_TRUE(C<QRadioButton>(*main, kMainRs232)->isChecked());
  EXPECT_EQ(C<QComboBox>(*main, kMainBaudList)->currentText(), "9600");
  QTest::mouseClick(main->Control(kMainUsb), Qt::LeftButton);
  EXPECT_FALSE(main->Control(kMainPortList)->isEnabled());
  main->ControlsToMembers();
  EXPECT_EQ(main->Interface(), 1);
}

}  // namespace
}  // namespace corvane::ui
