#include "hid/hid_link_session.h"

namespace corvane {

HidLinkSession::HidLinkSession(HidLink& link, UpgradeHost& mainWindow)
    : listener_(link, mainWindow), notifier_(std::make_unique<HidDeviceNotifier>(link)) {
  listener_.Start();
}

HidLinkSession::~HidLinkSession() { Stop(); }

void HidLinkSession::Stop() {
  notifier_.reset();  // no arrival reopens the link from here on
  listener_.Stop();
}

std::unique_ptr<HidLinkSession> StartHidLink(UpgradeHost& mainWindow, HidLink& link) {
  return std::make_unique<HidLinkSession>(link, mainWindow);
}

}  // namespace corvane
