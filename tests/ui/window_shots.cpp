// window_shots OUT-FOLDER NAME-SUFFIX: shows each window of the program (the
// main window, the boot loader window, the about box) on the display as the
// program shows it, and saves a picture of each, as the display holds it, to
// OUT-FOLDER/<window>NAME-SUFFIX.png; then the windows with a job against the
// simulated device: the main window while a USB chunk is stalled and after a
// success, the boot loader window after a job cancelled; and the station
// window with simulated units waiting, flashing, passed and failed. Run once per scale
// factor (QT_SCALE_FACTOR), with XDG_CONFIG_HOME a folder of its own (the
// device is reached through the port map there). Fails when a window does not
// show or shows one colour, or a job does not come where it is shot.
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "hid/virtual_hid_bus.h"
#include "serial/system_serial_port.h"
#include "tests/support/temp_folder.h"
#include "tests/support/usb_fake_device.h"
#include "tests/ui/ui_test_support.h"
#include "tools/devsim/usb_virtual_device.h"
#include "ui/about_box.h"
#include "ui/boot_loader_window.h"
#include "ui/boot_loader_window_template.h"
#include "ui/main_window.h"
#include "ui/main_window_template.h"
#include "ui/serial_port_source.h"
#include "ui/station_tile.h"
#include "ui/station_window.h"
#include "ui/station_window_template.h"

namespace {

constexpr int kJobLimitMs = 30000;

bool Shoot(QWidget& window, const QString& path, bool hideAfter = true) {
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) {
    std::fprintf(stderr, "window_shots: %s did not show\n", qPrintable(path));
    return false;
  }
  QTest::qWait(300);  // the first paint
  const QImage image = window.screen()->grabWindow(window.winId()).toImage();
  std::set<QRgb> colours;
  for (int y = 0; y < image.height() && colours.size() < 2; ++y)
    for (int x = 0; x < image.width() && colours.size() < 2; ++x) colours.insert(image.pixel(x, y));
  if (colours.size() < 2 || !image.save(path, "PNG")) {
    std::fprintf(stderr, "window_shots: cannot take %s\n", qPrintable(path));
    return false;
  }
  std::printf("window_shots: %dx%d saved to %s\n", image.width(), image.height(), qPrintable(path));
  if (hideAfter) window.hide();
  return true;
}

bool Reached(bool reached, const char* what) {
  if (!reached) std::fprintf(stderr, "window_shots: %s did not come\n", what);
  return reached;
}

void Press(corvane::ui::TemplateDialog& window, int id) { qobject_cast<QPushButton*>(window.Control(id))->click(); }

// The main window with a USB chunk the device answers late, while it waits
// and after the success; the boot loader window after a serial job cancelled.
bool ShootJobs(corvane::ui::testing::TestSession& session, const QString& folder, const QString& suffix) {
  using namespace corvane::ui;
  namespace devsim = corvane::devsim;
  corvane::testing::TempFolder images;
  bool ok = true;
  {
    devsim::UsbDeviceOptions options;
    options.extraVersionReplies = 1;  // an application being flashed
    options.replyFaults.push_back(
        {devsim::UsbStep::Chunk, devsim::UsbReplyFault::Kind::Late, 41, 0, std::chrono::milliseconds(4500)});
    corvane::testing::FakeUsbDevice device(session.Bus(), "/dev/hidraw-shots0", options);
    MainWindow window(session);
    window.SetInterface(kInterfaceUsb);
    window.SetImagePath(images.WriteFile("vx300-app-1.1.2.bin", corvane::testing::PatternBytes(12 * 256)));
    window.Create();
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return false;
    Press(window, kMainUpgrade);
    // A stall counted to 3 s.
    ok &= Reached(QTest::qWaitFor([&] { return window.NoticeText().startsWith("Stalled 3 s"); }, kJobLimitMs),
                  "the stall");
    ok &= Shoot(window, folder + "main-window-stalled" + suffix, false);
    ok &= Reached(QTest::qWaitFor([&] { return !window.JobRunning(); }, kJobLimitMs), "the job's end");
    ok &= Reached(window.NoticeLookShown() == NoticeLook::Success, "the success");
    ok &= Shoot(window, folder + "main-window-finished" + suffix);
  }
  corvane::ui::testing::DeviceOnComPort port("COM1");
  if (!Reached(port.Started(), "the simulated device")) return false;
  {
    BootLoaderWindow window(session);
    window.SetImagePath(images.WriteFile("vx300-bl-2.04.bin", corvane::testing::PatternBytes(4 * 256)));
    window.Create();
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return false;
    corvane::ui::testing::SleepGate gate(2);  // after the version line
    session.UseSleep(gate.Function());
    Press(window, kLoaderUpgrade);
    ok &= Reached(QTest::qWaitFor([&] { return gate.Reached(); }, kJobLimitMs), "the boot loader job");
    Press(window, kLoaderCancel);
    gate.Open();
    ok &= Reached(QTest::qWaitFor([&] { return !window.JobRunning(); }, kJobLimitMs), "the cancelled job's end");
    session.UseSleep(corvane::ui::testing::ShortSleep());
    ok &= Shoot(window, folder + "boot-loader-window-cancelled" + suffix);
  }
  return ok;
}

// No serial ports: the station's sockets are USB units alone.
class NoSerialPorts final : public corvane::ui::SerialPortSource {
 public:
  std::vector<std::string> Ports() const override { return {}; }
};

// The station window with a dozen sockets on a virtual bus of its own: four
// units pass at once, three are refused, three are slow and still flashing
// when it is shot, and two named sockets wait for theirs.
bool ShootStation(const QString& folder, const QString& suffix) {
  using namespace corvane::ui;
  namespace devsim = corvane::devsim;
  using corvane::station::SocketState;
  corvane::testing::TempFolder images;
  corvane::testing::TempFolder bus;
  devsim::UsbDeviceOptions fast, slow, refusing;
  slow.replyDelay = std::chrono::milliseconds(25);
  refusing.rejectSize = true;
  const devsim::UsbDeviceOptions plugged[] = {fast, slow, refusing, fast, slow, refusing, fast, slow, refusing, fast};
  std::vector<std::unique_ptr<devsim::VirtualUsbDevice>> units;
  for (const devsim::UsbDeviceOptions& options : plugged) {
    units.push_back(std::make_unique<devsim::VirtualUsbDevice>(bus.Path(), "bench-" + std::to_string(units.size() + 1),
                                                               options));
    std::string error;
    if (!Reached(units.back()->Start(error), "a simulated unit")) return false;
  }
  NoSerialPorts ports;
  bool ok = true;
  {
    StationWindow window(
        [folder = bus.Path()] {
          corvane::SessionOptions options(corvane::MakeVirtualHidBus(folder), corvane::MakeSystemSerialPort);
          options.sleep = corvane::ui::testing::ShortSleep();
          return options;
        },
        ports);
    window.SetImagePath(images.WriteFile("vx300-app-1.1.2.bin", corvane::testing::PatternBytes(40 * 256)));
    window.SetUsbPaths(bus.File("bench-11") + " " + bus.File("bench-12"));
    window.Create();
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return false;
    Press(window, kStationStart);
    // The flashing ones a good way in, their time left known.
    const auto count = [&](SocketState state, bool underway = false) {
      int n = 0;
      for (const StationTile* tile : window.Tiles())
        if (tile->Status().state == state && (!underway || (tile->Status().timeLeft && tile->Status().percent >= 25)))
          ++n;
      return n;
    };
    ok &= Reached(QTest::qWaitFor(
                      [&] {
                        return count(SocketState::Passed) == 4 && count(SocketState::Failed) == 3 &&
                               count(SocketState::Flashing, true) == 3 && count(SocketState::Waiting) == 2;
                      },
                      kJobLimitMs),
                  "the station's units in each state");
    ok &= Shoot(window, folder + "station-window" + suffix, false);
    Press(window, kStationStop);
    ok &= Reached(QTest::qWaitFor([&] { return !window.Running(); }, kJobLimitMs), "the station's stop");
  }
  units.clear();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: window_shots OUT-FOLDER NAME-SUFFIX\n");
    return 2;
  }
  QApplication app(argc, argv);
  const QString folder = QString::fromLocal8Bit(argv[1]) + u'/';
  const QString suffix = QString::fromLocal8Bit(argv[2]) + QStringLiteral(".png");
  // An in-process HID bus: the pictures do not depend on the machine's devices.
  corvane::ui::testing::TestSession session;
  bool ok = true;
  {
    corvane::ui::MainWindow window(session);
    window.Create();
    ok &= Shoot(window, folder + "main-window" + suffix);
  }
  {
    corvane::ui::BootLoaderWindow window(session);
    window.Create();
    ok &= Shoot(window, folder + "boot-loader-window" + suffix);
  }
  {
    corvane::ui::AboutBox window(nullptr);
    window.Create();
    ok &= Shoot(window, folder + "about-box" + suffix);
  }
  ok &= ShootJobs(session, folder, suffix);
  ok &= ShootStation(folder, suffix);
  return ok ? 0 : 1;
}
