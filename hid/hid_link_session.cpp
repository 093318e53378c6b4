#include "hid/hid_link_session.h"

#include <set>

namespace corvane {

namespace {
// The links a session runs on. UI thread only.
std::set<const HidLink*> linksInSession;
}  // namespace

HidLinkSession::HidLinkSession(HidLink& link, UpgradeHost& mainWindow)
    : link_(link), listener_(link, mainWindow), notifier_(std::make_unique<HidDeviceNotifier>(link)) {
  listener_.Start();
}

HidLinkSession::~HidLinkSession() { Stop(); }

void HidLinkSession::Stop() {
  if (stopped_) return;
  stopped_ = true;
  notifier_.reset();  // no arrival reopens the link from here on
  listener_.Stop();
  linksInSession.erase(&link_);
}

std::unique_ptr<HidLinkSession> StartHidLink(UpgradeHost& mainWindow, HidLink& link) {
  if (!linksInSession.insert(&link).second) return nullptr;
  return std::make_unique<HidLinkSession>(link, mainWindow);
}

}  // namespace corvane
