#include "ui/brindle_app.h"

#include "hid/program_hid.h"

#include "ui/brindle_dlg.h"

namespace corvane::ui {

CBrindleApp::CBrindleApp(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("corvane"));
}

bool CBrindleApp::StartUp() {
  // The HID bus (hidraw, or the virtual bus CORVANE_HID_BUS names) before any window.
  SelectHidBusFromEnvironment();
  CBrindleDlg window(nullptr);
  window.RunModal();
  return false;
}

}  // namespace corvane::ui
