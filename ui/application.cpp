#include "ui/application.h"

#include "session/session.h"
#include "ui/main_window.h"

namespace corvane::ui {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("corvane"));
}

bool Application::StartUp() {
  // The program's session before any window and after the last: its links,
  // on the HID bus the environment chooses (hidraw, or the virtual bus
  // CORVANE_HID_BUS names), and its threads, joined when it goes.
  Session session;
  MainWindow window(session, nullptr);
  window.RunModal();
  return false;
}

}  // namespace corvane::ui
