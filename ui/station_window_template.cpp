/*
 * Describes the station window as data: the control array and the list contents go into one
 * WindowTemplate, and two static tables tie its controls to StationWindow's members and click
 * handlers. Control ids join these parts, so an id changed in the control array has to be changed
 * in the lists and in both tables too.
 */
#include "ui/station_window_template.h"

#include "ui/station_window.h"

namespace corvane::ui {

namespace {

using enum ControlKind;

// The tiles above; below them the foot line, then what the station flashes
// where: the sockets on the left, the image, kind, rate and report on the
// right, Start (Enter) and Stop at the foot.
constexpr ControlTemplate kControls[] = {
    {kStationTiles, TileArea, "", 7, 7, 446, 168, kBorder | kSunkenEdge, "Sockets"},
    {kStationTally, StaticLeft, "", 7, 180, 446, 9, kGroup},
    {kStationEveryUsb, AutoCheckBox, "Every USB unit", 14, 206, 100, 10, kTabStop | kGroup},
    {kNoControlId, StaticLeft, "USB paths:", 14, 222, 44, 8, kGroup},
    {kStationUsbPaths, Edit, "", 62, 220, 158, 14, kBorder | kAutoHScroll | kTabStop},
    {kNoControlId, StaticLeft, "Serial ports:", 14, 240, 46, 8, kGroup},
    {kStationPortList, CheckList, "", 62, 238, 158, 68, kBorder | kSorted | kVScroll | kTabStop},
    {kNoControlId, GroupBox, "Sockets", 7, 194, 220, 118, kNoStyle},
    {kNoControlId, StaticLeft, "Image File:", 234, 196, 60, 8, kGroup},
    {kStationPathBox, Edit, "", 234, 206, 162, 14, kBorder | kAutoHScroll | kTabStop},
    {kStationBrowse, PushButton, "Browse", 400, 206, 53, 14, kTabStop},
    {kStationApplication, AutoRadioButton, "Application", 234, 226, 60, 10, kGroup | kTabStop},
    {kStationBootLoader, AutoRadioButton, "Boot loader", 300, 226, 60, 10, kNoStyle},
    {kNoControlId, StaticLeft, "Baud Rate", 234, 244, 40, 8, kGroup},
    {kStationBaudList, DropDownList, "", 278, 242, 60, 108, kNoIntegralHeight | kVScroll | kTabStop},
    {kNoControlId, StaticLeft, "Report File:", 234, 260, 60, 8, kGroup},
    {kStationReportBox, Edit, "", 234, 270, 162, 14, kBorder | kAutoHScroll | kTabStop},
    {kStationReportChoose, PushButton, "Choose", 400, 270, 53, 14, kTabStop},
    {kStationStart, DefaultPushButton, "Start", 346, 297, 50, 15, kTabStop},
    {kStationStop, PushButton, "Stop", 403, 297, 50, 15, kTabStop | kDisabled},
};

// On Windows, SystemSerialPorts leaves out exactly these four names. A name added or dropped here
// needs the same change in ListedAlready, or a port is offered twice or not at all.
constexpr const char* kPortNames[] = {"COM1", "COM2", "COM3", "COM4"};
constexpr const char* kBaudRates[] = {"9600", "19200", "38400", "57600", "115200"};

// Each row fills the list control with that id, so the id must also stand in kControls.
constexpr ListContents kLists[] = {
    {kStationPortList, kPortNames},
    {kStationBaudList, kBaudRates},
};

}  // namespace

// The size leaves a margin round the controls: the tiles end at 7 + 446 = 453 of 460 across, the
// foot buttons at 297 + 15 = 312 of 318 down.
const WindowTemplate kStationWindowTemplate{
    140, "Corvane - Station", 460, 318, "MS Shell Dlg", 9, kMinimizeBox, kControls, kLists, {}};

std::span<const ExchangeRow<StationWindow>> StationWindow::ExchangeTable() {
  using W = StationWindow;
  // Static because the returned span only points at the rows. The two radio buttons share one row,
  // under the id of the first.
  static const ExchangeRow<W> table[] = {
      {kStationEveryUsb, Binding::Checked, &W::everyUsbUnit_},
      {kStationUsbPaths, Binding::Text, &W::usbPaths_},
      {kStationPortList, Binding::CheckedItems, &W::ports_},
      {kStationPathBox, Binding::Text, &W::imagePath_},
      {kStationApplication, Binding::RadioIndex, &W::kind_},
      {kStationBaudList, Binding::ListText, &W::baudRate_},
      {kStationReportBox, Binding::Text, &W::reportPath_},
  };
  return table;
}

// The OK and Cancel commands are TemplateDialog's.
std::span<const EventRow<StationWindow>> StationWindow::EventTable() {
  using W = StationWindow;
  static const EventRow<W> table[] = {
      {ControlEvent::Clicked, kStationStart, &W::OnStart},
      {ControlEvent::Clicked, kStationStop, &W::OnStop},
      {ControlEvent::Clicked, kStationBrowse, &W::OnBrowse},
      {ControlEvent::Clicked, kStationReportChoose, &W::OnChooseReport},
  };
  return table;
}

}  // namespace corvane::ui
