#pragma once

#include <QObject>

class QSocketNotifier;

namespace corvane {

class HidLink;

// Brings the bus's arrivals and removals to HidLink::OnDeviceChange on the thread
// that creates it (the UI thread), through that thread's event loop. The link
// must keep its bus for the notifier's lifetime.
class HidDeviceNotifier : public QObject {
 public:
  explicit HidDeviceNotifier(HidLink& link, QObject* parent = nullptr);

  // Hands every change waiting now to HidLink::OnDeviceChange; the event loop does
  // this by itself whenever some wait.
  void DeliverChanges();

 private:
  HidLink& link_;
  QSocketNotifier* socketNotifier_ = nullptr;
};

}  // namespace corvane
