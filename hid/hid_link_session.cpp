#include "hid/hid_link_session.h"

namespace corvane {

HidLinkSession::HidLinkSession(HidLink& link, UpgradeHost& mainWindow)
    : listener_(link, mainWindow), notifier_(link) {
  listener_.Start();
}

HidLinkSession::~HidLinkSession() { Stop(); }

void HidLinkSession::Stop() { listener_.Stop(); }

std::unique_ptr<HidLinkSession> StartHidLink(UpgradeHost& mainWindow, HidLink& link) {
  return std::make_unique<HidLinkSession>(link, mainWindow);
}

}  // namespace corvane
