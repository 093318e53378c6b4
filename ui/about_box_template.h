#pragma once

#include <span>

#include "ui/dialogkit/data_exchange.h"
#include "ui/dialogkit/dialog_template.h"
#include "ui/dialogkit/event_table.h"

namespace corvane::ui {

class AboutBox;

// Control ids of the about box (template 135).
enum AboutControlId : int {
  kAboutOk = 1,
  kAboutTitle = 1032,
  kAboutRights = 1034,
  kAboutCompany = 1035,
  kAboutWebAddress = 1036,
};

// Template 135. The three lines about the maker belong to the deployment:
// change them in about_box_template.cpp.
extern const WindowTemplate kAboutBoxTemplate;
std::span<const ExchangeRow<AboutBox>> AboutBoxExchangeTable();
std::span<const EventRow<AboutBox>> AboutBoxEventTable();

}  // namespace corvane::ui
