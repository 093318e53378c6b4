#pragma once

#include <span>

#include "ui/dialogkit/data_exchange.h"
#include "ui/dialogkit/dialog_template.h"
#include "ui/dialogkit/event_table.h"

namespace corvane::ui {

class CBrindleDlg;

// Control ids of the main window (template 121).
enum BrindleControlId : int {
  kBrindleLogBox = 1001,
  kBrindleUpgrade = 1003,
  kBrindleRs232 = 1010,
  kBrindleUsb = 1011,
  kBrindlePortList = 1013,
  kBrindleBaudList = 1014,
  kBrindleProgress = 1017,
  kBrindlePathBox = 1018,
  kBrindleBrowse = 1019,
  kBrindleTitleLine = 1031,
  kBrindlePicture = 1033,
};

// Commands of menu 130.
enum BrindleCommandId : int {
  kCommandExit = 32771,
  kCommandUpgradeBootLoader = 32772,
  kCommandAbout = 32773,
};

// Template 121 with menu 130 and its list contents.
extern const WindowTemplate kBrindleDlgTemplate;
std::span<const ExchangeRow<CBrindleDlg>> BrindleExchangeTable();
std::span<const EventRow<CBrindleDlg>> BrindleEventTable();

}  // namespace corvane::ui
