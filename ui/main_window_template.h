#pragma once

#include "ui/dialogkit/dialog_template.h"

namespace corvane::ui {

// Control ids of the main window (template 121).
enum MainControlId : int {
  kMainLogBox = 1001,
  kMainUpgrade = 1003,
  kMainCancel = 1040,  // the program's own: stops the running job
  kMainRs232 = 1010,
  kMainUsb = 1011,
  kMainPortList = 1013,
  kMainBaudList = 1014,
  kMainProgress = 1017,
  kMainPathBox = 1018,
  kMainBrowse = 1019,
  kMainTitleLine = 1031,
  kMainPicture = 1033,
};

// Commands of menu 130.
enum MainCommandId : int {
  kCommandExit = 32771,
  kCommandUpgradeBootLoader = 32772,
  kCommandAbout = 32773,
  kCommandStation = 32774,
};

// Template 121 with menu 130 and its list contents. The window's exchange and
// event tables, MainWindow::ExchangeTable() and EventTable(), are defined with
// it in main_window_template.cpp.
extern const WindowTemplate kMainWindowTemplate;

}  // namespace corvane::ui
