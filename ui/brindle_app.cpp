#include "ui/brindle_app.h"

#include "ui/brindle_dlg.h"

namespace corvane::ui {

CBrindleApp::CBrindleApp(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("corvane"));
}

bool CBrindleApp::StartUp() {
  CBrindleDlg window(nullptr);
  window.RunModal();
  return false;
}

}  // namespace corvane::ui
