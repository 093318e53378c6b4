#pragma once

#include "ui/dialogkit/dialog_template.h"

namespace corvane::ui {

// Control ids of the about box (template 135).
enum AboutControlId : int {
  kAboutOk = 1,
  kAboutTitle = 1032,
  kAboutRights = 1034,
  kAboutCompany = 1035,
  kAboutWebAddress = 1036,
};

// Template 135. The three lines about the maker belong to the deployment:
// change them in about_box_template.cpp, where the box's exchange and event
// tables, AboutBox::ExchangeTable() and EventTable(), are defined too.
extern const WindowTemplate kAboutBoxTemplate;

}  // namespace corvane::ui
