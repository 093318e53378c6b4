// The virtual HID bus: Unix sockets in a folder, each one a device.
#include "hid/virtual_hid_bus.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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

class VirtualBus : public ::testing::Test {
 protected:
  VirtualBus() : bus(MakeVirtualHidBus(folder.Path() + "/bus/")) {}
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
  HidReadResult result = reader->Read(buffer, sizeof buffer);
  EXPECT_EQ(result.outcome, HidReadResult::Outcome::Report);
  EXPECT_EQ(result.count, kHidInputReportSize);
  EXPECT_EQ(Bytes(buffer, buffer + sizeof buffer), InputReport('2'));
  EXPECT_EQ(reader->Read(buffer, sizeof buffer).count, 34u);
  EXPECT_EQ(reader->Read(buffer, sizeof buffer).count, 32u);

  // What the host writes arrives as 33 bytes, the report id left off.
  Bytes report(kHidOutputReportSize, 0);
  report[1] = '6';
  report[33] = 0xEE;
  EXPECT_TRUE(reader->Write(report.data(), report.size(), 1s));
  std::uint8_t packet[64];
  EXPECT_EQ(::recv(connection, packet, sizeof packet, 0), 33);
  EXPECT_EQ(Bytes(packet, packet + 33), Bytes(report.begin() + 1, report.end()));

  // The device goes: the read fails, it does not hang.
  ::close(connection);
  EXPECT_EQ(reader->Read(buffer, sizeof buffer).outcome, HidReadResult::Outcome::Failed);
  EXPECT_FALSE(reader->Write(report.data(), report.size(), 100ms));
}

TEST_F(VirtualBus, CancelEndsAPendingRead) {
  devsim::VirtualUsbDevice device(folder.Path() + "/bus", "dev");
  std::string error;
  ASSERT_TRUE(device.Start(error)) << error;
  const std::shared_ptr<HidChannel> reader = bus->Open(device.Path(), HidAccess::Read);
  ASSERT_TRUE(reader);
  auto read = std::async(std::launch::async, [&] {
    std::uint8_t buffer[kHidInputReportSize];
    return reader->Read(buffer, sizeof buffer).outcome;
  });
  EXPECT_EQ(read.wait_for(50ms), std::future_status::timeout);
  reader->Cancel();
  ASSERT_EQ(read.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(read.get(), HidReadResult::Outcome::Cancelled);
}

TEST_F(VirtualBus, TheSocketFileComingAndGoingIsArrivalAndRemoval) {
  devsim::VirtualUsbDevice device(folder.Path() + "/bus", "dev");
  HidLink link(bus);
  HidDeviceNotifier notifier(link);
  std::string error;
  ASSERT_TRUE(device.Start(error)) << error;
  ASSERT_EQ(OpenHidDevice(link), 1);
  EXPECT_EQ(link.devicePath, BusPath("dev"));

  device.Stop();
  ASSERT_TRUE(SpinUntil([&] { return link.connected == 0; }));
  ASSERT_TRUE(device.Start(error)) << error;
  ASSERT_TRUE(SpinUntil([&] { return link.connected == 1; }));

  // The reopened link carries reports again.
  ASSERT_TRUE(SendHidCommand(link, '1', 5s));
  std::uint8_t buffer[kHidInputReportSize];
  const HidReadResult result = ReadHandleOf(link)->Read(buffer, sizeof buffer);
  EXPECT_EQ(result.count, kHidInputReportSize);
  EXPECT_EQ(buffer[1], '2');
}

}  // namespace
}  // namespace corvane::testing
