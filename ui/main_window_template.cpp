/*
 * Describes the main window as data: constant tables for its controls, list contents and menu,
 * gathered into one template, and two tables that tie control ids to MainWindow's members and
 * handlers. The ids hold it together, since a list, exchange or event row reaches its control by
 * the id in the control table. MainWindow hands the exchange table to Exchange() for both
 * directions and the event table to ConnectEvents().
 */
#include "ui/main_window_template.h"

#include "ui/main_window.h"

namespace corvane::ui {

namespace {

using enum ControlKind;

// The four numbers are left, top, width and height in the template's 435 by 300 units: Upgrade
// spans 364 to 428 across and 278 to 293 down. Cancel, from 291 to 355, fits between the progress
// bar's end at 285 and Upgrade. RS232 opens a group with kGroup and USB follows without it, so the
// two form one radio group; keep them adjacent.
constexpr ControlTemplate kControls[] = {
    {kMainLogBox, MultiLineEdit, "", 7, 39, 292, 199,
     kBorder | kSunkenEdge | kVScroll | kAutoVScroll | kWantReturn, "Log"},
    {kMainUpgrade, PushButton, "Upgrade", 364, 278, 64, 15, kTabStop},
    // Beside Upgrade, enabled while this window's job runs; the progress bar
    // gives it the room.
    {kMainCancel, PushButton, "Cancel", 291, 278, 64, 15, kTabStop | kDisabled},
    {kMainRs232, AutoRadioButton, "RS232", 326, 49, 36, 10, kGroup},
    {kMainUsb, AutoRadioButton, "USB", 326, 63, 28, 10, kNoStyle},
    {kNoControlId, GroupBox, "Interface", 309, 35, 119, 75, kNoStyle},
    {kMainPortList, DropDownList, "", 358, 78, 63, 80, kSorted | kVScroll | kTabStop},
    {kNoControlId, StaticLeft, "Port Name", 316, 80, 37, 8, kGroup},
    {kNoControlId, StaticLeft, "Baud Rate", 316, 97, 37, 8, kGroup},
    {kMainBaudList, DropDownList, "", 358, 95, 63, 108, kNoIntegralHeight | kVScroll | kTabStop},
    {kMainProgress, ProgressBar, "", 7, 277, 278, 16, kBorder, "Progress"},
    {kMainPathBox, Edit, "", 7, 253, 348, 15, kBorder | kAutoHScroll | kTabStop},
    {kMainBrowse, PushButton, "Browse", 364, 253, 64, 15, kTabStop},
    {kNoControlId, StaticLeft, "Application File:", 7, 241, 69, 8, kGroup},
    {kMainTitleLine, StaticCentre, "LQ75xx Corvane V1.3.5", 130, 7, 295, 25, kGroup},
    {kMainPicture, Picture, "", 310, 120, 13, 12, kNoStyle, "Device"},
};

constexpr const char* kPortNames[] = {"COM1", "COM2", "COM3", "COM4"};
// This list has no kSorted, unlike the port list; sorted as text, 115200 would come before 9600.
constexpr const char* kBaudRates[] = {"9600", "19200", "38400", "57600", "115200"};

constexpr ListContents kLists[] = {
    {kMainPortList, kPortNames},
    {kMainBaudList, kBaudRates},
};

constexpr MenuCommand kMenu[] = {
    {"File", "Station...", kCommandStation},
    {"File", "Exit", kCommandExit},
    {"BootLoader", "Upgrade BootLoader", kCommandUpgradeBootLoader},
    {"Help", "About", kCommandAbout},
};

}  // namespace

// TemplateDialog keeps a reference to its template, so this object must outlive every window built
// from it.
const WindowTemplate kMainWindowTemplate{
    121, "Corvane", 435, 300, "MS Shell Dlg", 9, kMinimizeBox | kTaskbarButton, kControls, kLists, kMenu};

std::span<const ExchangeRow<MainWindow>> MainWindow::ExchangeTable() {
  using W = MainWindow;
  // Static because the returned span does not own its rows. The port list and the path box have
  // two rows each, one for the text and one for a pointer to the control. The radio pair has a
  // single row, on the group's first button.
  static const ExchangeRow<W> table[] = {
      {kMainLogBox, Binding::Text, &W::logText_},
      {kMainPathBox, Binding::Text, &W::imagePath_},
      {kMainBaudList, Binding::ListText, &W::baudRate_},
      {kMainPortList, Binding::ListText, &W::portName_},
      {kMainRs232, Binding::RadioIndex, &W::interface_},
      {kMainPortList, Binding::ControlObject, &W::portCombo_},
      {kMainPathBox, Binding::ControlObject, &W::pathEdit_},
      {kMainProgress, Binding::ControlObject, &W::progress_},
      {kMainTitleLine, Binding::Text, &W::title_},
  };
  return table;
}

// Paint, the minimised window's icon, device changes and control colours are
// the window's own overrides; the OK and Cancel commands are TemplateDialog's.
std::span<const EventRow<MainWindow>> MainWindow::EventTable() {
  using W = MainWindow;
  // The menu handlers are MainWindow's own, the others are inherited. The path box reports when it
  // loses the focus, not at each keystroke.
  static const EventRow<W> table[] = {
      {ControlEvent::Clicked, kMainUpgrade, &W::OnUpgrade},
      {ControlEvent::Clicked, kMainCancel, &W::OnCancel},
      {ControlEvent::Clicked, kMainRs232, &W::OnSelectRs232},
      {ControlEvent::Clicked, kMainUsb, &W::OnSelectUsb},
      {ControlEvent::Clicked, kMainBrowse, &W::OnBrowse},
      {ControlEvent::MenuCommand, kCommandStation, &W::OnStation},
      {ControlEvent::MenuCommand, kCommandExit, &W::OnExit},
      {ControlEvent::MenuCommand, kCommandAbout, &W::OnAbout},
      {ControlEvent::MenuCommand, kCommandUpgradeBootLoader, &W::OnUpgradeBootLoader},
      {ControlEvent::SelectionChanged, kMainPortList, &W::OnPortChange},
      {ControlEvent::SelectionChanged, kMainBaudList, &W::OnBaudChange},
      {ControlEvent::LostFocus, kMainPathBox, &W::OnPathLeave},
  };
  return table;
}

}  // namespace corvane::ui
