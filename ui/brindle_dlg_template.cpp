/*
 * Describes the main window as data: its controls, list contents and menu, and the two tables that
 * tie them to CBrindleDlg. The control or command id is the key throughout: a control placed here
 * is bound to a member by an exchange row and to a handler by an event row with the same id. A new
 * control that holds a value or reacts to the user needs those rows as well.
 */
#include "ui/brindle_dlg_template.h"

#include "ui/brindle_dlg.h"

namespace corvane::ui {

namespace {

using enum ControlKind;

// The Interface box spans x 309 to 428 and y 35 to 110, around the radio buttons and both lists.
// The port list's height passes its bottom edge (78 + 80 = 158) because a Windows template counts
// the opened list in a drop-down's height. RS232 carries kGroup and USB does not, which makes them
// one radio group that starts at RS232.
constexpr ControlTemplate kControls[] = {
    {kBrindleLogBox, MultiLineEdit, "", 7, 39, 292, 199,
     kBorder | kSunkenEdge | kVScroll | kAutoVScroll | kWantReturn},
    {kBrindleUpgrade, PushButton, "Upgrade", 364, 278, 64, 15, kTabStop},
    {kBrindleRs232, AutoRadioButton, "RS232", 326, 49, 36, 10, kGroup},
    {kBrindleUsb, AutoRadioButton, "USB", 326, 63, 28, 10, kNoStyle},
    {kNoControlId, GroupBox, "Interface", 309, 35, 119, 75, kNoStyle},
    {kBrindlePortList, DropDownList, "", 358, 78, 63, 80, kSorted | kVScroll | kTabStop},
    {kNoControlId, StaticLeft, "Port Name", 316, 80, 37, 8, kGroup},
    {kNoControlId, StaticLeft, "Baud Rate", 316, 97, 37, 8, kGroup},
    {kBrindleBaudList, DropDownList, "", 358, 95, 63, 108, kNoIntegralHeight | kVScroll | kTabStop},
    {kBrindleProgress, ProgressBar, "", 7, 277, 348, 16, kBorder},
    {kBrindlePathBox, Edit, "", 7, 253, 348, 15, kBorder | kAutoHScroll | kTabStop},
    {kBrindleBrowse, PushButton, "Browse", 364, 253, 64, 15, kTabStop},
    {kNoControlId, StaticLeft, "Application File:", 7, 241, 69, 8, kGroup},
    {kBrindleTitleLine, StaticCentre, "LQ75xx Corvane V1.3.5", 130, 7, 295, 25, kGroup},
    {kBrindlePicture, Picture, "", 310, 120, 13, 12, kNoStyle},
};

constexpr const char* kPortNames[] = {"COM1", "COM2", "COM3", "COM4"};
// The baud list has no kSorted: sorted as text, 115200 would come before 9600.
constexpr const char* kBaudRates[] = {"9600", "19200", "38400", "57600", "115200"};

constexpr ListContents kLists[] = {
    {kBrindlePortList, kPortNames},
    {kBrindleBaudList, kBaudRates},
};

// A command does something only through its MenuCommand row in kEvents.
constexpr MenuCommand kMenu[] = {
    {"File", "Exit", kCommandExit},
    {"BootLoader", "Upgrade BootLoader", kCommandUpgradeBootLoader},
    {"Help", "About", kCommandAbout},
};

using D = CBrindleDlg;

// Rows are carried out in this order. The port list and the path box appear twice, once for their
// value and once for the typed handle, which is attached on the first exchange.
const ExchangeRow<D> kExchange[] = {
    {kBrindleLogBox, Binding::Text, &D::m_logText},
    {kBrindlePathBox, Binding::Text, &D::m_imagePath},
    {kBrindleBaudList, Binding::ListText, &D::m_baudRate},
    {kBrindlePortList, Binding::ListText, &D::m_portName},
    {kBrindleRs232, Binding::RadioIndex, &D::m_interface},
    {kBrindlePortList, Binding::ControlObject, &D::m_portCombo},
    {kBrindlePathBox, Binding::ControlObject, &D::m_pathEdit},
    {kBrindleProgress, Binding::ControlObject, &D::m_progress},
    {kBrindleTitleLine, Binding::Text, &D::m_title},
};

// Paint, the minimised window's icon, device changes and control colours are
// the window's own overrides; the OK and Cancel commands are TemplateDialog's.
const EventRow<D> kEvents[] = {
    {ControlEvent::Clicked, kBrindleUpgrade, &D::OnUpgrade},
    {ControlEvent::Clicked, kBrindleRs232, &D::OnSelectRs232},
    {ControlEvent::Clicked, kBrindleUsb, &D::OnSelectUsb},
    {ControlEvent::Clicked, kBrindleBrowse, &D::OnBrowse},
    {ControlEvent::MenuCommand, kCommandExit, &D::OnExit},
    {ControlEvent::MenuCommand, kCommandAbout, &D::OnAbout},
    {ControlEvent::MenuCommand, kCommandUpgradeBootLoader, &D::OnUpgradeBootLoader},
    {ControlEvent::SelectionChanged, kBrindlePortList, &D::OnPortChange},
    {ControlEvent::SelectionChanged, kBrindleBaudList, &D::OnBaudChange},
    {ControlEvent::LostFocus, kBrindlePathBox, &D::OnPathLeave},
};

}  // namespace

const WindowTemplate kBrindleDlgTemplate{
    121, "Corvane", 435, 300, "MS Shell Dlg", 9, kMinimizeBox | kTaskbarButton, kControls, kLists, kMenu};

// The tables stay in this file because their member pointers need the complete CBrindleDlg, which
// the header only declares. The spans view static arrays, so callers may keep them.
std::span<const ExchangeRow<CBrindleDlg>> BrindleExchangeTable() { return kExchange; }
std::span<const EventRow<CBrindleDlg>> BrindleEventTable() { return kEvents; }

}  // namespace corvane::ui
