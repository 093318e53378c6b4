#include "ui/application.h"

#include "hid/program_hid.h"
#include "ui/main_window.h"

namespace corvane::ui {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("corvane"));
}

bool Application::StartUp() {
  // The HID bus (hidraw, or the virtual bus CORVANE_HID_BUS names) before any window.
  SelectHidBusFromEnvironment();
  MainWindow window(nullptr);
  window.RunModal();
  return false;
}

}  // namespace corvane::ui
