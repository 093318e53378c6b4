#pragma once

#include "ui/dialogkit/dialog_template.h"

namespace corvane::ui {

// Control ids of the boot loader window (template 132).
enum LoaderControlId : int {
  kLoaderPathBox = 1015,
  kLoaderBrowse = 1016,
  kLoaderUpgrade = 1021,
  kLoaderLogBox = 1022,
  kLoaderRs232 = 1024,
  kLoaderUsb = 1025,
  kLoaderPortList = 1026,
  kLoaderBaudList = 1027,
  kLoaderInterfaceBox = 1028,
  kLoaderProgress = 1029,
  kLoaderCancel = 1041,  // the program's own: stops the running job
};

// Template 132 and its list contents. The window's exchange and event tables,
// BootLoaderWindow::ExchangeTable() and EventTable(), are defined with it in
// boot_loader_window_template.cpp.
extern const WindowTemplate kBootLoaderWindowTemplate;

}  // namespace corvane::ui
