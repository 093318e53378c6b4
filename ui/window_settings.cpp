// Where each upgrade window's stored choices (interface, port name, baud rate,
// image path) are read and written. This build has no settings store: every
// run starts from the windows' defaults and a change lasts for the run.
#include "ui/brindle_dlg.h"
#include "ui/upgrade_loader_dlg.h"

namespace corvane::ui {

void CBrindleDlg::LoadSettings() {}
void CBrindleDlg::StoreInterface(std::int32_t) {}
void CBrindleDlg::StorePortName(const std::string&) {}
void CBrindleDlg::StoreBaudRate(const std::string&) {}
void CBrindleDlg::StoreImagePath(const std::string&) {}

void UpgradeLoaderDlg::LoadSettings() {}
void UpgradeLoaderDlg::StoreInterface(std::int32_t) {}
void UpgradeLoaderDlg::StorePortName(const std::string&) {}
void UpgradeLoaderDlg::StoreBaudRate(const std::string&) {}
void UpgradeLoaderDlg::StoreImagePath(const std::string&) {}

}  // namespace corvane::ui
