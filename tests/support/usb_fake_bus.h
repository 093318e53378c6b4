#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hid/hid_bus.h"

namespace corvane::testing {

// An in-process HID bus whose interfaces a test scripts: present or not,
// probing or not, opening or not, replying with any report. Arrivals and
// removals are announced through ChangeDescriptor() like a real bus's.
class FakeHidBus final : public HidBus {
 public:
  struct Interface {
    std::string path;
    std::optional<HidAttributes> attributes;  // nullopt: its attributes cannot be read
    std::set<HidAccess> refusedAccess;        // opens for these accesses fail
    HidPlacement placement;                   // serial number and plug position, as the system tells them
  };
  // Called on the writing thread, inside Write, with each report the host
  // writes (report-id byte first); an instant device replies from here.
  using OutputHandler = std::function<void(const std::string& path, const std::vector<std::uint8_t>& report)>;

  FakeHidBus();
  ~FakeHidBus() override;

  // Present from the start: no arrival is announced.
  void AddInterface(Interface device);
  // Plugged in now: present at the end of the enumeration order, announced.
  void Plug(Interface device);
  // Pulled out: its channels break (a pending read fails), announced.
  void Unplug(const std::string& path);
  // Its open channels break (reads and writes fail, as on a connection
  // reset), but the interface stays and nothing is announced.
  void BreakChannels(const std::string& path);

  // An input report (report-id byte first, any length) to every channel of
  // the path that is open for reading, as a device sends to every reader.
  void SendInputReport(const std::string& path, std::vector<std::uint8_t> report);
  void SetOutputHandler(OutputHandler handler);
  // While set, writes do not complete: each ends at its limit, unwritten.
  void SetWritesStall(bool stall);
  // Sets the stall the moment the `count`-th report has been written.
  void StallWritesAfter(std::size_t count);
  bool WaitForWritesStall(std::chrono::milliseconds limit) const;
  // What AccessError says of the path (0: the user may open it), and what
  // Problem says of the bus.
  void SetAccessError(const std::string& path, int error);
  void SetProblem(std::string problem);

  std::vector<std::vector<std::uint8_t>> Written() const;
  bool WaitForWritten(std::size_t count, std::chrono::milliseconds limit) const;
  // Open, uncancelled reading channels of the path.
  int OpenReaders(const std::string& path) const;
  // Channels ever opened on the bus, and those not yet released.
  int OpensMade() const;
  int ChannelsAlive() const;
  // Waits until a read is pending on the path.
  bool WaitForPendingRead(const std::string& path, std::chrono::milliseconds limit) const;
  bool WaitForReader(const std::string& path, std::chrono::milliseconds limit) const;

  std::vector<std::string> Enumerate() override;
  std::optional<HidAttributes> ReadAttributes(const std::string& path) override;
  HidPlacement Placement(const std::string& path) override;
  std::unique_ptr<HidChannel> Open(const std::string& path, HidAccess access) override;
  std::string Problem() override;
  int AccessError(const std::string& path) override;
  int ChangeDescriptor() override;
  std::vector<HidDeviceChange> TakeChanges() override;

  struct Core;

 private:
  void Announce(HidDeviceEvent event, const std::string& path);

  std::shared_ptr<Core> core_;
};

}  // namespace corvane::testing
