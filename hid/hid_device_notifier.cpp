/*
 * Watches the bus's change descriptor with a Qt socket notifier and passes waiting changes to the
 * link.
 */
#include "hid/hid_device_notifier.h"

#include <QSocketNotifier>

#include "hid/hid_link.h"

namespace corvane {

HidDeviceNotifier::HidDeviceNotifier(HidLink& link, QObject* parent) : QObject(parent), link_(link) {
  const int descriptor = link_.Bus().ChangeDescriptor();
  // Without a descriptor nothing is watched, so changes reach the link only through direct calls
  // to DeliverChanges.
  if (descriptor < 0) return;
  socketNotifier_ = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
  connect(socketNotifier_, &QSocketNotifier::activated, this, [this] { DeliverChanges(); });
}

void HidDeviceNotifier::DeliverChanges() {
  // The loop walks a vector returned by value, so reopening or closing the link midway cannot
  // disturb it.
  for (const HidDeviceChange& change : link_.Bus().TakeChanges()) link_.OnDeviceChange(change.event, change.path);
}

}  // namespace corvane
