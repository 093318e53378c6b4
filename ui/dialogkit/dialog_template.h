#pragma once

#include <span>

namespace corvane::ui {

// Window templates are data: a window is described by these records and built
// by BuildWindow (template_builder.h), the same way for every window.

enum class ControlKind {
  PushButton,
  DefaultPushButton,  // the dialog's default button: Enter anywhere presses it
  AutoRadioButton,
  GroupBox,
  StaticLeft,         // static text, left-aligned
  StaticCentre,       // static text, centred
  Picture,            // static picture frame; `text` may name an image resource
  Icon,               // static icon; `text` may name an image resource
  Edit,               // one-line edit box
  MultiLineEdit,      // multi-line edit box
  DropDownList,       // drop-down list; the height is that of the dropped list
  ProgressBar,
  AutoCheckBox,       // a check box that checks and unchecks itself when clicked
  CheckList,          // a list whose items each have a check box
  TileArea,           // a scrolled area the window fills with widgets of its own
};

// Control properties, combined with |.
enum ControlStyle : unsigned {
  kNoStyle = 0,
  kTabStop = 1u << 0,      // reached with the Tab key
  kGroup = 1u << 1,        // starts a new group (radio groups end before it)
  kBorder = 1u << 2,
  kSunkenEdge = 1u << 3,   // sunken static edge
  kVScroll = 1u << 4,      // vertical scroll bar
  kAutoVScroll = 1u << 5,  // scrolls vertically as text is added
  kAutoHScroll = 1u << 6,  // scrolls horizontally as text is added
  kWantReturn = 1u << 7,   // Enter inserts a line break
  kSorted = 1u << 8,       // list items kept in case-insensitive order
  kNoIntegralHeight = 1u << 9,
  kDisabled = 1u << 10,    // made disabled; the window enables it when it applies
};

inline constexpr int kNoControlId = -1;

// One control; position and size in dialog units of the template's font.
struct ControlTemplate {
  int id;
  ControlKind kind;
  const char* text;
  int x, y, w, h;
  unsigned style;
  // What assistive tools call a control that has no text of its own and no
  // label beside it (a log box, a progress bar); nullptr for the others, named
  // by their text or their label (AccessibleName in template_builder.h).
  const char* name = nullptr;
};

// Items a list gets from the template when the window initialises.
struct ListContents {
  int controlId;
  std::span<const char* const> items;
};

// One menu command; consecutive rows with the same `menu` form one pop-up.
struct MenuCommand {
  const char* menu;
  const char* item;
  int commandId;
};

// The window frame: always a title bar, a system menu, a close box and no
// sizing border or maximise button.
enum WindowStyle : unsigned {
  kPlainFrame = 0,
  kMinimizeBox = 1u << 0,
  kTaskbarButton = 1u << 1,  // a top-level window of its own, listed in the taskbar
};

struct WindowTemplate {
  int id;
  const char* caption;
  int w, h;  // client area in dialog units, without the menu bar
  const char* fontFace;
  int fontPoints;
  unsigned style;
  std::span<const ControlTemplate> controls;  // template order = tab order
  std::span<const ListContents> lists;
  std::span<const MenuCommand> menu;
};

}  // namespace corvane::ui
