#include "ui/about_box_template.h"

#include "ui/about_box.h"

namespace corvane::ui {

namespace {

using enum ControlKind;

constexpr ControlTemplate kControls[] = {
    {kAboutOk, DefaultPushButton, "OK", 82, 78, 49, 15, kTabStop},
    // Never seen: the program title replaces it before the window shows.
    {kAboutTitle, StaticLeft, "LQ75xx Corvane V1.3.5", 21, 18, 172, 8, kGroup},
    {kAboutRights, StaticLeft, "Copyright (C) 2026 The Corvane developers", 21, 29, 172, 8, kGroup},
    {kAboutCompany, StaticLeft, "The Corvane Project", 21, 40, 172, 8, kGroup},
    {kAboutWebAddress, StaticLeft, "https://corvane.example.org", 21, 51, 172, 8, kGroup},
};

}  // namespace

const WindowTemplate kAboutBoxTemplate{135, "About Corvane", 215, 113, "MS Shell Dlg", 9, kPlainFrame,
                                       kControls, {}, {}};

std::span<const ExchangeRow<AboutBox>> AboutBox::ExchangeTable() {
  static const ExchangeRow<AboutBox> table[] = {
      {kAboutTitle, Binding::Text, &AboutBox::title_},
  };
  return table;
}

// The lines are static texts that send no command when clicked, so OK is the
// only control event; Escape and the close box are TemplateDialog's Cancel.
std::span<const EventRow<AboutBox>> AboutBox::EventTable() {
  static const EventRow<AboutBox> table[] = {
      {ControlEvent::Clicked, kAboutOk, &AboutBox::OnOk},
  };
  return table;
}

}  // namespace corvane::ui
