/*
 * Describes template 132 as data and ties it to BootLoaderWindow. The control ids are the link:
 * kControls places a control under an id, kLists fills a list by that id, and the two tables bind
 * ids to members and to handlers. An id changed in one of them must be changed in the others too.
 */
#include "ui/boot_loader_window_template.h"

#include "ui/boot_loader_window.h"

namespace corvane::ui {

namespace {

using enum ControlKind;

// The four numbers are x, y, width and height. The path box (7 + 387), the log (142 + 252) and the
// progress bar all end at 394, 7 short of the window's 401. The three buttons run from 7 to 47, 50
// to 91 and 94 to 134, where the interface box ends too.
constexpr ControlTemplate kControls[] = {
    // Browse, Upgrade and Cancel share the row that Browse and Upgrade had;
    // Cancel is enabled while this window's job runs.
    {kLoaderUpgrade, PushButton, "Upgrade", 50, 38, 41, 14, kTabStop},
    {kLoaderCancel, PushButton, "Cancel", 94, 38, 40, 14, kTabStop | kDisabled},
    {kLoaderPathBox, Edit, "", 7, 19, 387, 14, kBorder | kAutoHScroll | kTabStop},
    {kLoaderBrowse, PushButton, "Browse", 7, 38, 40, 14, kTabStop},
    {kNoControlId, StaticLeft, "BootLoader File: ", 7, 7, 65, 8, kGroup},
    {kLoaderLogBox, MultiLineEdit, "", 142, 38, 252, 95,
     kBorder | kVScroll | kAutoVScroll | kWantReturn | kTabStop, "Log"},
    {kLoaderRs232, AutoRadioButton, "RS232", 27, 70, 37, 10, kGroup},
    {kLoaderUsb, AutoRadioButton, "USB", 27, 82, 29, 10, kNoStyle},
    {kLoaderInterfaceBox, GroupBox, "Interface", 7, 59, 127, 73, kNoStyle},
    {kLoaderPortList, DropDownList, "", 60, 95, 63, 80, kSorted | kVScroll | kTabStop},
    {kNoControlId, StaticLeft, "Port Name", 18, 98, 37, 8, kGroup},
    {kNoControlId, StaticLeft, "Baud Rate", 18, 115, 37, 8, kGroup},
    {kLoaderBaudList, DropDownList, "", 60, 113, 63, 108, kNoIntegralHeight | kVScroll | kTabStop},
    {kLoaderProgress, ProgressBar, "", 7, 140, 387, 17, kBorder, "Progress"},
};

constexpr const char* kPortNames[] = {"COM1", "COM2", "COM3", "COM4"};
// This list is not kSorted, unlike the port list: sorted as text, 115200 would come first and 9600
// last.
constexpr const char* kBaudRates[] = {"9600", "19200", "38400", "57600", "115200"};

constexpr ListContents kLists[] = {
    {kLoaderPortList, kPortNames},
    {kLoaderBaudList, kBaudRates},
};

}  // namespace

const WindowTemplate kBootLoaderWindowTemplate{
    132, "Corvane - Upgrade BootLoader", 401, 164, "MS Shell Dlg", 9, kMinimizeBox, kControls, kLists, {}};

// No member is bound to the log box's text: the exchange never moves the log.
std::span<const ExchangeRow<BootLoaderWindow>> BootLoaderWindow::ExchangeTable() {
  using W = BootLoaderWindow;
  // The path box has two rows, one for its text and one for the control itself. The radio pair has
  // a single row, at RS232, so interface_ stands for both buttons.
  static const ExchangeRow<W> table[] = {
      {kLoaderPathBox, Binding::Text, &W::imagePath_},
      {kLoaderPathBox, Binding::ControlObject, &W::pathEdit_},
      {kLoaderLogBox, Binding::ControlObject, &W::logEdit_},
      {kLoaderRs232, Binding::RadioIndex, &W::interface_},
      {kLoaderPortList, Binding::ListText, &W::portName_},
      {kLoaderBaudList, Binding::ListText, &W::baudRate_},
      {kLoaderProgress, Binding::ControlObject, &W::progress_},
  };
  // The span only points at the table, which must be static to outlive the call.
  return table;
}

// The OK and Cancel commands are TemplateDialog's.
std::span<const EventRow<BootLoaderWindow>> BootLoaderWindow::EventTable() {
  using W = BootLoaderWindow;
  // The path box reports when focus leaves it, so OnPathLeave does not run at each key typed.
  static const EventRow<W> table[] = {
      {ControlEvent::Clicked, kLoaderBrowse, &W::OnBrowse},
      {ControlEvent::Clicked, kLoaderUpgrade, &W::OnUpgrade},
      {ControlEvent::Clicked, kLoaderCancel, &W::OnCancel},
      {ControlEvent::Clicked, kLoaderRs232, &W::OnSelectRs232},
      {ControlEvent::Clicked, kLoaderUsb, &W::OnSelectUsb},
      {ControlEvent::SelectionChanged, kLoaderPortList, &W::OnPortChange},
      {ControlEvent::SelectionChanged, kLoaderBaudList, &W::OnBaudChange},
      {ControlEvent::LostFocus, kLoaderPathBox, &W::OnPathLeave},
  };
  return table;
}

}  // namespace corvane::ui
