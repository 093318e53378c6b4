#include "ui/main_window_template.h"

#include "ui/main_window.h"

namespace corvane::ui {

namespace {

using enum ControlKind;

constexpr ControlTemplate kControls[] = {
    {kMainLogBox, MultiLineEdit, "", 7, 39, 292, 199,
     kBorder | kSunkenEdge | kVScroll | kAutoVScroll | kWantReturn},
    {kMainUpgrade, PushButton, "Upgrade", 364, 278, 64, 15, kTabStop},
    {kMainRs232, AutoRadioButton, "RS232", 326, 49, 36, 10, kGroup},
    {kMainUsb, AutoRadioButton, "USB", 326, 63, 28, 10, kNoStyle},
    {kNoControlId, GroupBox, "Interface", 309, 35, 119, 75, kNoStyle},
    {kMainPortList, DropDownList, "", 358, 78, 63, 80, kSorted | kVScroll | kTabStop},
    {kNoControlId, StaticLeft, "Port Name", 316, 80, 37, 8, kGroup},
    {kNoControlId, StaticLeft, "Baud Rate", 316, 97, 37, 8, kGroup},
    {kMainBaudList, DropDownList, "", 358, 95, 63, 108, kNoIntegralHeight | kVScroll | kTabStop},
    {kMainProgress, ProgressBar, "", 7, 277, 348, 16, kBorder},
    {kMainPathBox, Edit, "", 7, 253, 348, 15, kBorder | kAutoHScroll | kTabStop},
    {kMainBrowse, PushButton, "Browse", 364, 253, 64, 15, kTabStop},
    {kNoControlId, StaticLeft, "Application File:", 7, 241, 69, 8, kGroup},
    {kMainTitleLine, StaticCentre, "LQ75xx Corvane V1.3.5", 130, 7, 295, 25, kGroup},
    {kMainPicture, Picture, "", 310, 120, 13, 12, kNoStyle},
};

constexpr const char* kPortNames[] = {"COM1", "COM2", "COM3", "COM4"};
constexpr const char* kBaudRates[] = {"9600", "19200", "38400", "57600", "115200"};

constexpr ListContents kLists[] = {
    {kMainPortList, kPortNames},
    {kMainBaudList, kBaudRates},
};

constexpr MenuCommand kMenu[] = {
    {"File", "Exit", kCommandExit},
    {"BootLoader", "Upgrade BootLoader", kCommandUpgradeBootLoader},
    {"Help", "About", kCommandAbout},
};

using D = MainWindow;

const ExchangeRow<D> kExchange[] = {
    {kMainLogBox, Binding::Text, &D::m_logText},
    {kMainPathBox, Binding::Text, &D::m_imagePath},
    {kMainBaudList, Binding::ListText, &D::m_baudRate},
    {kMainPortList, Binding::ListText, &D::m_portName},
    {kMainRs232, Binding::RadioIndex, &D::m_interface},
    {kMainPortList, Binding::ControlObject, &D::m_portCombo},
    {kMainPathBox, Binding::ControlObject, &D::m_pathEdit},
    {kMainProgress, Binding::ControlObject, &D::m_progress},
    {kMainTitleLine, Binding::Text, &D::m_title},
};

// Paint, the minimised window's icon, device changes and control colours are
// the window's own overrides; the OK and Cancel commands are TemplateDialog's.
const EventRow<D> kEvents[] = {
    {ControlEvent::Clicked, kMainUpgrade, &D::OnUpgrade},
    {ControlEvent::Clicked, kMainRs232, &D::OnSelectRs232},
    {ControlEvent::Clicked, kMainUsb, &D::OnSelectUsb},
    {ControlEvent::Clicked, kMainBrowse, &D::OnBrowse},
    {ControlEvent::MenuCommand, kCommandExit, &D::OnExit},
    {ControlEvent::MenuCommand, kCommandAbout, &D::OnAbout},
    {ControlEvent::MenuCommand, kCommandUpgradeBootLoader, &D::OnUpgradeBootLoader},
    {ControlEvent::SelectionChanged, kMainPortList, &D::OnPortChange},
    {ControlEvent::SelectionChanged, kMainBaudList, &D::OnBaudChange},
    {ControlEvent::LostFocus, kMainPathBox, &D::OnPathLeave},
};

}  // namespace

const WindowTemplate kMainWindowTemplate{
    121, "Corvane", 435, 300, "MS Shell Dlg", 9, kMinimizeBox | kTaskbarButton, kControls, kLists, kMenu};

std::span<const ExchangeRow<MainWindow>> MainWindowExchangeTable() { return kExchange; }
std::span<const EventRow<MainWindow>> MainWindowEventTable() { return kEvents; }

}  // namespace corvane::ui
