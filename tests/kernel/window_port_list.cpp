// The main window's port list as this system makes it (the real watch on
// /dev, offscreen): prints the list's items on one line each time they change,
// until SIGTERM. The kernel rig's window scenario reads it while a ttyUSB node
// comes and goes.
#include <QApplication>
#include <QComboBox>
#include <QStringList>
#include <QTimer>
#include <csignal>
#include <iostream>

#include "tests/ui/ui_test_support.h"
#include "ui/main_window.h"
#include "ui/main_window_template.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;
void RequestStop(int) { stopRequested = 1; }

// How often the list is looked at: well inside the half second the window
// waits after the last change in /dev.
constexpr int kLookIntervalMs = 50;

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  std::signal(SIGTERM, RequestStop);
  corvane::ui::testing::TestSession session;
  corvane::ui::MainWindow window(session);
  window.Create();
  window.show();
  auto* list = qobject_cast<QComboBox*>(window.Control(corvane::ui::kMainPortList));
  if (!list) {
    std::cerr << "window_port_list: the main window has no port list\n";
    return 1;
  }
  QString shown;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    if (stopRequested) application.quit();
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
    const QString now = items.join(' ');
    if (now == shown) return;
    shown = now;
    std::cout << shown.toStdString() << std::endl;
  });
  look.start(kLookIntervalMs);
  return application.exec();
}
