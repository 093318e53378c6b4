// grab_window WINDOW-ID OUT.png: saves a picture of an X11 window. Fails when
// the window cannot be read or shows a single colour only (nothing drawn).
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <set>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: grab_window WINDOW-ID OUT.png\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  bool ok = false;
  const WId window = QString::fromLocal8Bit(argv[1]).toULongLong(&ok, 0);
  if (!ok) {
    std::fprintf(stderr, "grab_window: bad window id %s\n", argv[1]);
    return 2;
  }
  const QImage image = QGuiApplication::primaryScreen()->grabWindow(window).toImage();
  if (image.isNull() || !image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::fprintf(stderr, "grab_window: cannot grab window %s\n", argv[1]);
    return 1;
  }
  std::set<QRgb> colours;
  for (int y = 0; y < image.height() && colours.size() < 2; ++y)
    for (int x = 0; x < image.width() && colours.size() < 2; ++x) colours.insert(image.pixel(x, y));
  std::printf("grab_window: %dx%d saved to %s\n", image.width(), image.height(), argv[2]);
  if (colours.size() < 2) {
    std::fprintf(stderr, "grab_window: the window shows one colour only\n");
    return 1;
  }
  return 0;
}
