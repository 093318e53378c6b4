// window_shots OUT-FOLDER NAME-SUFFIX: shows each window of the program (the
// main window, the boot loader window, the about box) on the display as the
// program shows it, and saves a picture of each, as the display holds it, to
// OUT-FOLDER/<window>NAME-SUFFIX.png. Run once per scale factor
// (QT_SCALE_FACTOR). Fails when a window does not show or shows one colour.
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <cstdio>
#include <set>

#include "tests/ui/ui_test_support.h"
#include "ui/about_box.h"
#include "ui/boot_loader_window.h"
#include "ui/main_window.h"

namespace {

bool Shoot(QWidget& window, const QString& path) {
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
  window.hide();
  return true;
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
  return ok ? 0 : 1;
}
