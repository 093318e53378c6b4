#pragma once

#include <memory>

#include "hid/hid_device_notifier.h"
#include "hid/hid_listener.h"
#include "hid/program_hid.h"

namespace corvane {

class UpgradeHost;

// What the main window's initialisation starts on the USB link: the listener
// thread and the delivery of arrivals and removals on the UI thread.
class HidLinkSession {
 public:
  HidLinkSession(HidLink& link, UpgradeHost& mainWindow);
  ~HidLinkSession();
  HidLinkSession(const HidLinkSession&) = delete;
  HidLinkSession& operator=(const HidLinkSession&) = delete;

  // See HidListener::Stop: call it on the UI thread before the main window's
  // log goes away. Destroying the session stops it as well.
  void Stop();

 private:
  HidLink& link_;
  bool stopped_ = false;
  HidListener listener_;
  std::unique_ptr<HidDeviceNotifier> notifier_;
};

// Called once, on the UI thread, by the main window's initialisation, after the
// program's bus has been chosen (SelectHidBusFromEnvironment). A link has one
// listener: while a session runs on it, a second start returns nullptr (two
// listeners would take each other's wake-ups and neither could be stopped).
std::unique_ptr<HidLinkSession> StartHidLink(UpgradeHost& mainWindow, HidLink& link = ProgramHidLink());

}  // namespace corvane
