/*
 * Keeps two program-wide hand-over slots, indexed by image kind, so the ImageKind values must stay
 * 0 and 1; an unknown mode gets nullptr.
 */
#include "jobs/usb_job_slot.h"

#include "jobs/upgrade_mode.h"

namespace corvane {

namespace {
UsbJobSlot usbJobSlots[2];
}

UsbJobSlot& UsbJobSlotOf(ImageKind kind) { return usbJobSlots[static_cast<int>(kind)]; }

UsbJobSlot* UsbJobSlotForMode(int mode) {
  if (mode == kBootLoaderJob) return &UsbJobSlotOf(ImageKind::BootLoader);
  if (mode == kApplicationJob) return &UsbJobSlotOf(ImageKind::Application);
  return nullptr;
}

}  // namespace corvane
