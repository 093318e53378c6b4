#pragma once

#include "ui/dialogkit/dialog_template.h"

namespace corvane::ui {

// Control ids of the station window (template 140).
enum StationControlId : int {
  kStationTiles = 1101,
  kStationTally = 1102,
  kStationEveryUsb = 1103,
  kStationUsbPaths = 1104,
  kStationPortList = 1105,
  kStationPathBox = 1106,
  kStationBrowse = 1107,
  kStationApplication = 1108,
  kStationBootLoader = 1109,
  kStationBaudList = 1110,
  kStationReportBox = 1111,
  kStationReportChoose = 1112,
  kStationStart = 1113,
  kStationStop = 1114,
};

// Template 140 and its list contents. The window's exchange and event tables,
// StationWindow::ExchangeTable() and EventTable(), are defined with it in
// station_window_template.cpp.
extern const WindowTemplate kStationWindowTemplate;

}  // namespace corvane::ui
