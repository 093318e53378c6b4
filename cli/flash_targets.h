#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "cli/flash_options.h"
#include "jobs/job_request.h"

namespace corvane {
class HidBus;
}

namespace corvane::cli {

// One device of a run.
struct FlashTarget {
  std::string name;  // as given: COM3, /dev/ttyUSB0, a USB device's path; its lines' "[NAME]"
  LinkKind link = LinkKind::Serial;
  std::string usbPath;     // USB: the device's path; "" with --usb (the first that matches)
  std::string portDevice;  // serial: the device `name` stands for (ResolvePort)
  std::string portDescription;  // serial: `name` with what it stands for (DescribePort)
};

// The run's targets in the order of the options: each --port, then each
// --usb-device or, with --usb-all, every interface on `bus` with the device's
// vendor, product and release (possibly none). Two names for one device (COM1
// and the port map's target of COM1, a path and a link to it) are a usage
// error, failed with the reason. Touches no device; --usb-all only reads the
// bus's list.
Result<std::vector<FlashTarget>> ListTargets(const FlashOptions& options, HidBus& bus);

// The job the run asks of `target`.
JobRequest RequestFor(const FlashTarget& target, const FlashOptions& options);

}  // namespace corvane::cli
