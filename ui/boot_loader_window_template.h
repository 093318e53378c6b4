#pragma once

#include <span>

#include "ui/dialogkit/data_exchange.h"
#include "ui/dialogkit/dialog_template.h"
#include "ui/dialogkit/event_table.h"

namespace corvane::ui {

class BootLoaderWindow;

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
};

// Template 132 and its list contents.
extern const WindowTemplate kBootLoaderWindowTemplate;
std::span<const ExchangeRow<BootLoaderWindow>> BootLoaderWindowExchangeTable();
std::span<const EventRow<BootLoaderWindow>> BootLoaderWindowEventTable();

}  // namespace corvane::ui
