#pragma once

// A scripted stand-in for the hidapi and libudev functions the hidraw bus
// calls, with their own C signatures, linked in place of the two libraries in
// one test program only. The script says which interfaces are present and how
// each behaves; the hidraw bus cannot tell it from the real thing.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::testing::hidraw_stand_in {

using Bytes = std::vector<std::uint8_t>;

struct Interface {
  std::string path;  // the hidraw node
  std::uint16_t vendorId = 0, productId = 0, releaseNumber = 0;
  bool openFails = false;
  // Reports with ids: the device's input reports come with their id byte,
  // and what the host writes reaches it whole; without: the kernel strips the
  // 0 the host writes in front and adds nothing to what the device sends.
  bool numbered = false;
  // A write takes this many bytes fewer than it was given (0: all of them).
  std::size_t shortWriteBy = 0;
  std::wstring serialNumber;  // "": hidapi gives none
};

// Forgets every interface, report and event; the next test starts clean.
void Reset();
void AddInterface(const Interface& device);

// The device sends an input report as the kernel hands it to the host.
void DeviceSends(const std::string& path, Bytes report);
// Every report the device received, as it received it.
std::vector<Bytes> DeviceReceived(const std::string& path);
// Pulled out: it leaves the enumeration, and open handles fail their reads
// and writes. `announce` also queues udev's "remove" for the node.
void Unplug(const std::string& path, bool announce);
// Plugged in: enumerated again, and udev's "add" queued for the node.
void Plug(const Interface& device);
// Reads pending now (a read waits in slices, as hidapi does).
int PendingReads(const std::string& path);
// Whose events the last monitor made listens to: "udev" or "kernel".
std::string MonitorSource();

}  // namespace corvane::testing::hidraw_stand_in
