// The virtual HID bus: Unix sockets in a folder, each one a device.
#include "hid/virtual_hid_bus.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <future>

#include "hid/hid_device_notifier.h"
#include "tests/hid/hid_test_support.h"
#include "tests/support/temp_folder.h"
#include "tools/devsim/usb_virtual_device.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// A socket of the given type listening at `path`; closed with the object.
class RawSocket {
 public:
  RawSocket(const std::string& path, int type) : fd_(::socket(AF_UNIX, type | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::copy(path.begin(), path.end(), address.sun_path);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd_, 4), 0);
  }
  ~RawSocket() { ::close(fd_); }
  // Accepts one connection and sends it `identity`, then `packets`.
  int AcceptAndSend(const Bytes& identity, const std::vector<Bytes>& packets = {}) {
    const int connection = ::accept(fd_, nullptr, nullptr);
    ::send(connection, identity.data(), identity.size(), MSG_NOSIGNAL);
    for (const Bytes& packet : packets) ::send(connection, packet.data(), packet.size(), MSG_NOSIGNAL);
    return connection;
  }

 private:
  int fd_;
};

Bytes Identity(const HidAttributes& attributes) {
  const auto bytes = EncodeVirtualIdentity(attributes);
  return Bytes(bytes.begin(), bytes.end());
}

// The bus folder, made as a user would (the bus does not make it).
std::string MadeBusFolder(const TempFolder& folder) {
  const std::string bus = folder.Path() + "/bus/";
  ::mkdir(bus.c_str(), 0700);
  return bus;
}

class VirtualBus : public ::testing::Test {
 protected:
  VirtualBus() : bus(MakeVirtualHidBus(MadeBusFolder(folder))) {}
  std::string BusPath(const std::string& name) const { return folder.Path() + "/bus/" + name; }

  TempFolder folder;
  std::shared_ptr<HidBus> bus;
};

TEST_F(VirtualBus, ListsSocketsInNameOrderAndReadsTheIdentityPacket) {
  devsim::UsbDeviceOptions other;
  other.attributes = HidAttributes{0x1234, 0xABCD, 0x0301};
  devsim::VirtualUsbDevice second(folder.Path() + "/bus", "b-device", other);
  devsim::VirtualUsbDevice first(folder.Path() + "/bus", "a-device");
  std::string error;
  ASSERT_TRUE(second.Start(error)) << error;
  ASSERT_TRUE(first.Start(error)) << error;
  RawSocket stream(BusPath("c-stream"), SOCK_STREAM);
  folder.WriteFile("bus/d-plain-file", {1, 2, 3});

  EXPECT_EQ(bus->Enumerate(), (std::vector<std::string>{BusPath("a-device"), BusPath("b-device"),
                                                        BusPath("c-stream")}));
  const auto a = bus->ReadAttributes(BusPath("a-device"));
  ASSERT_TRUE(a);
  EXPECT_EQ(IsTargetDevice(*a), 1);
  const auto b = bus->ReadAttributes(BusPath("b-device"));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->vendorId, 0x1234);
  EXPECT_EQ(b->productId, 0xABCD);
  EXPECT_EQ(b->versionNumber, 0x0301);
  EXPECT_FALSE(bus->ReadAttributes(BusPath("c-stream"))) << "not a SOCK_SEQPACKET socket";
  EXPECT_FALSE(bus->ReadAttributes(BusPath("missing")));
}

TEST_F(VirtualBus, ReportsCrossWithoutTheirIdByteOnTheWire) {
  // A device that answers with a normal, an oversized and an undersized packet.
  RawSocket device(BusPath("raw"), SOCK_SEQPACKET);
  Bytes reply(32, 0);
  reply[0] = '2';
  auto accepted = std::async(std::launch::async, [&] {
    return device.AcceptAndSend(Identity(kTarget), {reply, Bytes(33, '5'), Bytes(31, '5')});
  });
  const std::shared_ptr<HidChannel> reader = bus->Open(BusPath("raw"), HidAccess::Read);
  ASSERT_TRUE(reader);
  const int connection = accepted.get();

  std::uint8_t buffer[kHidInputReportSize];
  HidReadResult result = reader->Read(buffer);
  EXPECT_EQ(result.outcome, HidReadResult::Outcome::Report);
  EXPECT_EQ(result.count, kHidInputReportSize);
  EXPECT_EQ(Bytes(buffer, buffer + sizeof buffer), InputReport('2'));
  EXPECT_EQ(reader->Read(buffer).count, 34u);
  EXPECT_EQ(reader->Read(buffer).count, 32u);

  // What the host writes arrives as 33 bytes, the report id left off.
  Bytes report(kHidOutputReportSize, 0);
  report[1] = '6';
  report[33] = 0xEE;
  EXPECT_TRUE(reader->Write(report, 1s));
  std::uint8_t packet[64];
  EXPECT_EQ(::recv(connection, packet, sizeof packet, 0), 33);
  EXPECT_EQ(Bytes(packet, packet + 33), Bytes(report.begin() + 1, report.end()));

  // The device goes: the read fails, it does not hang.
  ::close(connection);
  EXPECT_EQ(reader->Read(buffer).outcome, HidReadResult::Outcome::Failed);
  EXPECT_FALSE(reader->Write(report, 100ms));
}

TEST_F(VirtualBus, CancelEndsAPendingRead) {
  devsim::VirtualUsbDevice device(folder.Path() + "/bus", "dev");
  std::string error;
  ASSERT_TRUE(device.Start(error)) << error;
  const std::shared_ptr<HidChannel> reader = bus->Open(device.Path(), HidAccess::Read);
  ASSERT_TRUE(reader);
  auto read = std::async(std::launch::async, [&] {
    std::uint8_t buffer[kHidInputReportSize];
    return reader->Read(buffer).outcome;
  });
  EXPECT_EQ(read.wait_for(50ms), std::future_status::timeout);
  reader->Cancel();
  ASSERT_EQ(read.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(read.get(), HidReadResult::Outcome::Cancelled);
}

TEST_F(VirtualBus, TheSocketFileComingAndGoingIsArrivalAndRemoval) {
  devsim::VirtualUsbDevice device(folder.Path() + "/bus", "dev");
  HidLink link(bus, kTarget);
  HidDeviceNotifier notifier(link);
  std::string error;
  ASSERT_TRUE(device.Start(error)) << error;
  ASSERT_TRUE(link.Open());
  EXPECT_EQ(link.DevicePath(), BusPath("dev"));

  device.Stop();
  ASSERT_TRUE(SpinUntil([&] { return !link.Connected(); }));
  ASSERT_TRUE(device.Start(error)) << error;
  ASSERT_TRUE(SpinUntil([&] { return link.Connected(); }));

  // The reopened link carries reports again.
  ASSERT_TRUE(UsbSender(link).SendHidCommand('1', 5s));
  std::uint8_t buffer[kHidInputReportSize];
  const HidReadResult result = link.ReadHandle()->Read(buffer);
  EXPECT_EQ(result.count, kHidInputReportSize);
  EXPECT_EQ(buffer[1], '2');
}

// A device that does not take the connection, or takes it and never says
// who it is, costs a scan its answer limit and no more (the scan runs on the
// UI thread).
TEST_F(VirtualBus, ADeviceThatDoesNotAnswerCostsTheScanNoMoreThanItsBound) {
  struct Case {
    const char* name;
    bool queueFull;  // no room left to connect: a blocking connect would wait
  };
  for (const Case c : {Case{"connection never accepted, queue full", true},
                       Case{"accepted, identity never sent", false}}) {
    SCOPED_TRACE(c.name);
    const std::string path = BusPath(std::string("silent-") + (c.queueFull ? "full" : "mute"));
    const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    std::vector<int> queued;
    while (c.queueFull) {
      const int client = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(client);
        break;
      }
      queued.push_back(client);
    }

    auto scan = std::async(std::launch::async, [&] {
      const auto start = std::chrono::steady_clock::now();
      const bool identified = bus->ReadAttributes(path).has_value() || bus->Open(path, HidAccess::Read);
      return std::make_pair(identified, std::chrono::steady_clock::now() - start);
    });
    // Two tries (a probe and an open), each within the limit.
    ASSERT_EQ(scan.wait_for(2 * kVirtualDeviceAnswerLimit + 3s), std::future_status::ready) << "the scan hung";
    const auto [identified, took] = scan.get();
    EXPECT_FALSE(identified);
    EXPECT_GE(took, kVirtualDeviceAnswerLimit);
    for (int client : queued) ::close(client);
    ::close(listener);
  }
}

// Only what the user alone controls is a device: anyone who may write into
// the folder, or to a socket, could stand in for the device.
TEST_F(VirtualBus, OnlyTheUsersOwnFolderAndSocketsAreUsed) {
  devsim::VirtualUsbDevice device(folder.Path() + "/bus", "dev");
  std::string error;
  ASSERT_TRUE(device.Start(error)) << error;
  ASSERT_EQ(bus->Enumerate(), std::vector<std::string>{device.Path()});
  EXPECT_TRUE(bus->Skipped().empty());

  struct Case {
    const char* name;
    std::function<void()> make, undo;
    std::string skipped;  // what the reason names
  };
  const std::string busFolder = folder.Path() + "/bus";
  std::vector<Case> cases = {
      {"a socket others may write", [&] { ::chmod(device.Path().c_str(), 0666); },
       [&] { ::chmod(device.Path().c_str(), 0600); }, device.Path() + ": the socket is writable by others"},
      {"a folder others may write", [&] { ::chmod(busFolder.c_str(), 0777); },
       [&] { ::chmod(busFolder.c_str(), 0700); }, busFolder + ": the folder is writable by others"},
  };
  if (::geteuid() == 0) {
    cases.push_back({"a socket of another user", [&] { ASSERT_EQ(::lchown(device.Path().c_str(), 65534, 0), 0); },
                     [&] { ASSERT_EQ(::lchown(device.Path().c_str(), 0, 0), 0); },
                     device.Path() + ": the socket belongs to user 65534, not to you"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    EXPECT_TRUE(bus->Enumerate().empty());
    EXPECT_EQ(bus->Skipped(), std::vector<std::string>{c.skipped});
    EXPECT_FALSE(bus->Open(device.Path(), HidAccess::Read)) << "not opened by its path either";
    // A folder not the user's alone makes the whole bus unusable, and says so.
    EXPECT_EQ(bus->Problem().empty(), c.skipped.rfind(busFolder + ":", 0) != 0) << bus->Problem();
    c.undo();
    EXPECT_EQ(bus->Enumerate(), std::vector<std::string>{device.Path()});
    EXPECT_EQ(bus->Problem(), "");
  }
}

// A bus folder that is not there is not made: the bus says why it offers
// nothing (a mistyped CORVANE_HID_BUS would otherwise be an empty bus for ever).
TEST_F(VirtualBus, AFolderThatIsNotThereIsNotMadeAndIsTheBussProblem) {
  const std::string missing = folder.Path() + "/none";
  const auto absent = MakeVirtualHidBus(missing);
  EXPECT_TRUE(absent->Enumerate().empty());
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_EQ(absent->Problem(), "CORVANE_HID_BUS names " + missing + ", which does not exist: create it (mkdir -m 700 " +
                                   missing + ") and start the device in it, or unset CORVANE_HID_BUS to use the USB "
                                   "devices");
}

}  // namespace
}  // namespace corvane::testing
