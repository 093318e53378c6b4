#pragma once

#include <array>

// The about box as data: its window template, in the form every window template
// of the program takes (controls by id, kind, text, place and size in dialog units).
namespace corvane::about_box {

enum class ControlKind {
  kDefaultPushButton,  // a push button that is the dialog's default button
  kStaticTextLeft,     // left-aligned static text, sends no command when clicked
};

enum ControlProperty : unsigned {
  kTabStop = 1u << 0,
  kGroup = 1u << 1,
};

struct Control {
  int id;
  ControlKind kind;
  const char* text;
  int x, y, w, h;  // dialog units
  unsigned properties;
};

struct WindowTemplate {
  int id;
  int w, h;  // dialog units
  const char* fontFace;
  int fontPointSize;
  const char* caption;
  bool titleBar, systemMenu, minimiseButton, maximiseButton, sizingBorder;
  std::array<Control, 5> controls;  // template order, which is the tab order
};

// Control ids.
inline constexpr int kOkId = 1;
inline constexpr int kTitleId = 1032;
inline constexpr int kRightsId = 1034;
inline constexpr int kCompanyId = 1035;
inline constexpr int kWebAddressId = 1036;

// The three lines about the maker belong to the deployment: change them here.
inline constexpr WindowTemplate kTemplate{
    135, 215, 113, "MS Shell Dlg", 9, "About Corvane",
    true, true, false, false, false,
    {{
        {kOkId, ControlKind::kDefaultPushButton, "OK", 82, 78, 49, 15, kTabStop},
        // Never seen: the title text replaces it before the window shows.
        {kTitleId, ControlKind::kStaticTextLeft, "LQ75xx Corvane V1.3.5", 21, 18, 172, 8, kGroup},
        {kRightsId, ControlKind::kStaticTextLeft, "Copyright (C) 2026 The Corvane developers",
         21, 29, 172, 8, kGroup},
        {kCompanyId, ControlKind::kStaticTextLeft, "The Corvane Project", 21, 40, 172, 8, kGroup},
        {kWebAddressId, ControlKind::kStaticTextLeft, "https://corvane.example.org",
         21, 51, 172, 8, kGroup},
    }}};

}  // namespace corvane::about_box
