// What every HidBus promises, written once and held against each bus: the
// in-process fake, the virtual bus, and the hidraw bus running on a scripted
// stand-in for hidapi and libudev. Each case speaks to the device's side of
// the bus through a fixture, so the same case means the same thing on all
// three.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "hid/hid_bus.h"
#include "hid/hidraw_bus.h"
#include "hid/virtual_hid_bus.h"
#include "jobs/usb_protocol.h"
#include "tests/hid/hid_test_support.h"
#include "tests/hid/hidraw_stand_in.h"
#include "tests/support/temp_folder.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Bytes count up from `first` and wrap at 256, so Pattern(3, 0xFF) is FF 00 01; neighbours always
// differ, which makes a lost or shifted byte show in a comparison.
Bytes Pattern(std::size_t size, std::uint8_t first) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return bytes;
}

// The device's side of one bus.
class BusFixture {
 public:
  virtual ~BusFixture() = default;
  virtual std::shared_ptr<HidBus> Bus() = 0;
  // A device present from the start; returns its path.
  virtual std::string Add(const std::string& name, HidAttributes identity, bool openFails = false) = 0;
  // An input report as the device sends it.
  virtual void DeviceSends(const std::string& path, const Bytes& report) = 0;
  // What reached the device from the host, report by report.
  virtual std::vector<Bytes> DeviceReceived(const std::string& path) = 0;
  // Pulled out or plugged in, announced as the system would.
  virtual void Unplug(const std::string& path) = 0;
  virtual std::string Plug(const std::string& name, HidAttributes identity) = 0;
};

// Bridges to the in-process fake, whose reports carry the host's leading id byte in both
// directions: a 0 is put before what the device sends, and the first byte is dropped from what it
// received. Written() takes no path, so DeviceReceived cannot tell devices apart, and a case that
// uses it should write to one device only.
class FakeBusFixture final : public BusFixture {
 public:
  std::shared_ptr<HidBus> Bus() override { return bus_; }
  std::string Add(const std::string& name, HidAttributes identity, bool openFails) override {
    std::set<HidAccess> refused;
    // Both accesses are refused, since the contract tries each in turn and wants no channel from
    // either.
    if (openFails) refused = {HidAccess::Read, HidAccess::Write};
    bus_->AddInterface({"/dev/" + name, identity, refused});
    return "/dev/" + name;
  }
  void DeviceSends(const std::string& path, const Bytes& report) override {
    Bytes withId{0};
    withId.insert(withId.end(), report.begin(), report.end());
    bus_->SendInputReport(path, withId);
  }
  std::vector<Bytes> DeviceReceived(const std::string&) override {
    std::vector<Bytes> received;
    for (const Bytes& report : bus_->Written()) received.emplace_back(report.begin() + 1, report.end());
    return received;
  }
  void Unplug(const std::string& path) override { bus_->Unplug(path); }
  std::string Plug(const std::string& name, HidAttributes identity) override {
    bus_->Plug({"/dev/" + name, identity, {}});
    return "/dev/" + name;
  }

 private:
  std::shared_ptr<testing::FakeHidBus> bus_ = std::make_shared<testing::FakeHidBus>();
};

// A device on the virtual bus with no protocol of its own: it sends what the
// test says and keeps what it receives.
class RawVirtualDevice {
 public:
  RawVirtualDevice(const std::string& folder, const std::string& name, HidAttributes identity)
      : path_(folder + "/" + name), identity_(identity) {
    // Bound in a private folder and moved in, as a device is plugged: the
    // socket never shows in the bus folder before it can be connected.
    const std::string staging = folder + "/.staging-" + name;
    const std::string staged = staging + "/s";
    ::mkdir(staging.c_str(), 0700);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::copy(staged.begin(), staged.end(), address.sun_path);
    // SEQPACKET keeps packet bounds, so one send is one report on either side. The listener does
    // not block, so accept4 in Serve returns even when the host that woke the poll has gone again.
    listener_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::chmod(staged.c_str(), 0600);
    EXPECT_EQ(::listen(listener_, 8), 0);
    // A rename moves only the directory entry: the socket stays bound and listening, so a connect
    // to the new path reaches this same listener.
    EXPECT_EQ(::rename(staged.c_str(), path_.c_str()), 0);
    ::rmdir(staging.c_str());
    // Started last, because Serve uses listener_ at once and without a lock.
    thread_ = std::thread([this] { Serve(); });
  }
  ~RawVirtualDevice() { Unplug(); }

  // Goes to every open connection, whether the host opened it to read or to write. A report sent
  // before Serve has accepted a connection reaches nobody and is not kept. MSG_NOSIGNAL turns a
  // closed peer into an ignored error where SIGPIPE would end the test process.
  void Send(const Bytes& report) {
    std::lock_guard lock(mutex_);
    for (int connection : connections_) (void)!::send(connection, report.data(), report.size(), MSG_NOSIGNAL);
  }
  std::vector<Bytes> Received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  // The thread is joined before any descriptor is closed, so Serve never polls or receives on a
  // closed one; it notices stopping_ within one 5 ms poll. The socket file goes before the
  // connections do, so by the time the host sees the hangup the path is already gone. After the
  // first call the thread is no longer joinable, which makes a second one, such as the
  // destructor's, do nothing.
  void Unplug() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    thread_.join();
    ::unlink(path_.c_str());
    ::close(listener_);
    std::lock_guard lock(mutex_);
    for (int connection : connections_) ::close(connection);
    connections_.clear();
  }

 private:
  void Serve() {
    while (!stopping_) {
      // Rebuilt each round: entry 0 is the listener, the connections follow from 1.
      std::vector<pollfd> waits{{listener_, POLLIN, 0}};
      {
        // The lock covers only the copy, not the poll, so Send and Received are not held up while
        // nothing happens. The copied descriptors stay valid without it: this thread alone adds
        // connections, and Unplug closes them only after joining it.
        std::lock_guard lock(mutex_);
        for (int connection : connections_) waits.push_back({connection, POLLIN, 0});
      }
      if (::poll(waits.data(), waits.size(), 5) <= 0) continue;
      std::lock_guard lock(mutex_);
      if (waits[0].revents & POLLIN) {
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
          // The identity is the first packet on each connection. It is sent before the connection
          // is listed, and under the lock, so no report from Send can get ahead of it.
          const auto identity = EncodeVirtualIdentity(identity_);
          (void)!::send(connection, identity.data(), identity.size(), MSG_NOSIGNAL);
          connections_.push_back(connection);
        }
      }
      // Runs over the polled entries and not over connections_, which may have just grown by one
      // that has no poll result yet; that one is served in the next round.
      for (std::size_t i = 1; i < waits.size(); ++i) {
        if (!(waits[i].revents & POLLIN)) continue;
        std::uint8_t packet[256];
        const ssize_t got = ::recv(waits[i].fd, packet, sizeof packet, MSG_DONTWAIT);
        // Each packet becomes one entry, whichever connection it came on. Zero, a host that
        // closed, and a negative result add nothing.
        if (got > 0) received_.emplace_back(packet, packet + got);
      }
    }
  }

  const std::string path_;
  const HidAttributes identity_;
  int listener_ = -1;
  // Guards connections_ and received_, which the test's thread and Serve share.
  std::mutex mutex_;
  std::vector<int> connections_;
  std::vector<Bytes> received_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// Puts raw devices into a private bus folder. Members are destroyed in reverse order, so the
// devices stop their threads and remove their sockets while the temporary folder still exists.
class VirtualBusFixture final : public BusFixture {
 public:
  // The folder is made after bus_ was constructed, as member initializers run before this body, so
  // the bus object is created for a folder that is not there yet.
  VirtualBusFixture() { ::mkdir(folder_.c_str(), 0700); }
  std::shared_ptr<HidBus> Bus() override { return bus_; }
  std::string Add(const std::string& name, HidAttributes identity, bool openFails) override {
    // A socket file nobody listens on: it is there, but does not open.
    if (openFails) {
      const std::string path = folder_ + "/" + name;
      const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::copy(path.begin(), path.end(), address.sun_path);
      EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
      ::chmod(path.c_str(), 0600);
      ::close(fd);
      return path;
    }
    // A name can be used again only after its former device was unplugged. The new device is
    // complete before the assignment destroys the old one, and an old one still plugged would then
    // unlink the path that now belongs to its successor; after Unplug its destructor leaves the
    // path alone.
    devices_[folder_ + "/" + name] = std::make_unique<RawVirtualDevice>(folder_, name, identity);
    return folder_ + "/" + name;
  }
  // Interfaces added with openFails have no entry in devices_, so at() throws for them here and in
  // the two methods below.
  void DeviceSends(const std::string& path, const Bytes& report) override { devices_.at(path)->Send(report); }
  std::vector<Bytes> DeviceReceived(const std::string& path) override { return devices_.at(path)->Received(); }
  void Unplug(const std::string& path) override { devices_.at(path)->Unplug(); }
  // Needs no announcement of its own: the constructor's rename into the bus folder is the arrival.
  std::string Plug(const std::string& name, HidAttributes identity) override { return Add(name, identity, false); }

 private:
  TempFolder temp_;
  const std::string folder_ = temp_.File("bus");
  std::shared_ptr<HidBus> bus_ = MakeVirtualHidBus(folder_);
  std::map<std::string, std::unique_ptr<RawVirtualDevice>> devices_;
};

class HidrawFixture final : public BusFixture {
 public:
  HidrawFixture() { hidraw_stand_in::Reset(); }
  ~HidrawFixture() override { hidraw_stand_in::Reset(); }
  std::shared_ptr<HidBus> Bus() override { return bus_; }
  std::string Add(const std::string& name, HidAttributes identity, bool openFails) override {
    hidraw_stand_in::AddInterface(Interface(name, identity, false, openFails));
    return "/dev/" + name;
  }
  // A device whose reports carry ids: they come with the id byte first.
  std::string AddNumbered(const std::string& name, HidAttributes identity) {
    hidraw_stand_in::AddInterface(Interface(name, identity, true, false));
    return "/dev/" + name;
  }
  void DeviceSends(const std::string& path, const Bytes& report) override {
    hidraw_stand_in::DeviceSends(path, report);
  }
  std::vector<Bytes> DeviceReceived(const std::string& path) override {
    return hidraw_stand_in::DeviceReceived(path);
  }
  void Unplug(const std::string& path) override { hidraw_stand_in::Unplug(path, true); }
  std::string Plug(const std::string& name, HidAttributes identity) override {
    hidraw_stand_in::Plug(Interface(name, identity, false, false));
    return "/dev/" + name;
  }

  // A device with a serial number, plugged in at `usbDevice` (a folder of
  // sysfs's device tree such as "usb1/1-1/1-1.4") with that folder's bus
  // number and port chain.
  std::string AddPlaced(const std::string& name, const std::wstring& serialNumber, const std::string& usbDevice,
                        const std::string& busnum, const std::string& devpath) {
    namespace fs = std::filesystem;
    // For "usb1/1-1/1-1.4" this builds busnum and devpath in usb1 and in 1-1.4, but not in the
    // hub's folder 1-1 between them. Climbing from the node, the first folder with both files is
    // the device itself; going on up to usb1 would give the port chain "0".
    const fs::path root = fs::path(sysfs_.Path()) / "devices/pci0000:00/0000:00:14.0";
    fs::create_directories(root / "usb1");
    std::ofstream(root / "usb1/busnum") << busnum << "\n";
    std::ofstream(root / "usb1/devpath") << "0\n";
    const fs::path device = root / usbDevice;
    fs::create_directories(device);
    std::ofstream(device / "busnum") << busnum << "\n";
    std::ofstream(device / "devpath") << devpath << "\n";
    // The interface folder repeats the device's name, so 1-1.4 holds 1-1.4:1.0, and the node lies
    // several levels below the folder with the numbers.
    const fs::path node = device / (device.filename().string() + ":1.0/0003:8865:8856.0001/hidraw" ) / name;
    fs::create_directories(node);
    fs::create_directories(fs::path(sysfs_.Path()) / "class/hidraw");
    // The class entry is a link, as in the real sysfs, so the USB folders lie above its target and
    // not above the link's own path.
    fs::create_symlink(node, fs::path(sysfs_.Path()) / "class/hidraw" / name);
    hidraw_stand_in::Interface entry = Interface(name, kTarget, false, false);
    entry.serialNumber = serialNumber;
    hidraw_stand_in::AddInterface(entry);
    return "/dev/" + name;
  }

  void ShortWrite(const std::string& name, HidAttributes identity) {
    hidraw_stand_in::Interface device = Interface(name, identity, false, false);
    device.shortWriteBy = 1;
    hidraw_stand_in::AddInterface(device);
  }

 private:
  // A numbered device's report descriptor declares a report id, where the
  // hidraw bus looks for it.
  hidraw_stand_in::Interface Interface(const std::string& name, HidAttributes identity, bool numbered,
                                       bool openFails) {
    if (numbered) {
      const std::filesystem::path folder = std::filesystem::path(sysfs_.Path()) / "class/hidraw" / name / "device";
      std::filesystem::create_directories(folder);
      std::ofstream(folder / "report_descriptor", std::ios::binary) << '\x06' << '\x00' << '\xFF' << '\x85' << '\x05';
    }
    return {"/dev/" + name, identity.vendorId, identity.productId, identity.versionNumber, openFails, numbered, 0, {}};
  }

  // Declared before bus_, which takes its path on construction and is destroyed before the folder
  // is removed.
  TempFolder sysfs_;
  std::shared_ptr<HidBus> bus_ = MakeHidrawBus(sysfs_.Path());
};

using FixtureMaker = std::function<std::unique_ptr<BusFixture>()>;

// Holds a maker and not a fixture, so each test builds its own bus and devices when it runs and
// shares none with the test before.
struct BusCase {
  const char* name;
  FixtureMaker make;
};
// GoogleTest finds this by argument lookup and prints the name in place of the struct's raw bytes.
void PrintTo(const BusCase& busCase, std::ostream* out) { *out << busCase.name; }

class HidBusContract : public ::testing::TestWithParam<BusCase> {
 protected:
  void SetUp() override { fixture = GetParam().make(); }
  std::unique_ptr<BusFixture> fixture;
};

const HidAttributes kKeyboard{0x046D, 0xC31C, 0x6400};
// Differs from the target in the release number alone, so a match on vendor and product would
// wrongly accept it.
const HidAttributes kOtherRelease{kTargetVendorId, kTargetProductId, 0x0201};

// The name prefixes make the order of adding and the order by name the same, so a bus may use
// either. The target comes last, which makes the link pass a foreign device and one of another
// release before it.
TEST_P(HidBusContract, EnumeratesEveryInterfaceInAStableOrderWithItsIdentity) {
  const std::string keyboard = fixture->Add("a-keyboard", kKeyboard);
  const std::string other = fixture->Add("b-other", kOtherRelease);
  const std::string target = fixture->Add("c-target", kTarget);
  auto bus = fixture->Bus();
  const std::vector<std::string> first = bus->Enumerate();
  EXPECT_EQ(first, (std::vector<std::string>{keyboard, other, target}));
  EXPECT_EQ(bus->Enumerate(), first) << "the same order on every scan";
  EXPECT_EQ(bus->ReadAttributes(keyboard), kKeyboard);
  EXPECT_EQ(bus->ReadAttributes(other), kOtherRelease);
  EXPECT_EQ(bus->ReadAttributes(target), kTarget);

  // Discovery takes the one with the whole identity, whatever comes first.
  HidLink link(bus, kTargetDevice);
  EXPECT_TRUE(link.Open());
  EXPECT_EQ(link.DevicePath(), target);
}

// The refusing interface has the target's identity too, so only the failed open sets it apart.
// Each channel is closed at the end of its round, before the next access is tried.
TEST_P(HidBusContract, OpensForEachAccessAndNamesTheDeviceReached) {
  const std::string path = fixture->Add("target", kTarget);
  const std::string refused = fixture->Add("refuses", kTarget, true);
  auto bus = fixture->Bus();
  bus->Enumerate();
  for (HidAccess access : {HidAccess::Read, HidAccess::Write}) {
    const std::unique_ptr<HidChannel> channel = bus->Open(path, access);
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->Attributes(), kTarget);
    EXPECT_FALSE(channel->Gone());
    EXPECT_FALSE(bus->Open(refused, access)) << "an interface that does not open gives no channel";
  }
}

TEST_P(HidBusContract, ReportsCrossWithTheIdByteOnTheHostsSideOnly) {
  const std::string path = fixture->Add("target", kTarget);
  auto bus = fixture->Bus();
  bus->Enumerate();
  const std::shared_ptr<HidChannel> reader = bus->Open(path, HidAccess::Read);
  const std::shared_ptr<HidChannel> writer = bus->Open(path, HidAccess::Write);
  ASSERT_TRUE(reader && writer);

  // Out: the 34-byte report with its 0 in front reaches the device as 33 bytes.
  Bytes report{0};
  // One byte of the output size is the id, which leaves 33 for the payload: 0x30 up to 0x50.
  const Bytes payload = Pattern(kHidOutputReportSize - 1, 0x30);
  report.insert(report.end(), payload.begin(), payload.end());
  ASSERT_TRUE(writer->Write(report, 1s));
  // The device may take the report on another thread, hence the wait. Comparing the whole list
  // afterwards also shows that exactly one report arrived.
  ASSERT_TRUE(SpinUntil([&] { return !fixture->DeviceReceived(path).empty(); }, 5s));
  EXPECT_EQ(fixture->DeviceReceived(path), std::vector<Bytes>{payload});

  // In: 32 bytes from the device are read as 33 with a 0 in front; a longer
  // one counts its whole length though the buffer holds only 33.
  std::array<std::uint8_t, kHidInputReportSize> buffer{};
  fixture->DeviceSends(path, Pattern(32, 0x60));
  HidReadResult result = reader->Read(buffer);
  ASSERT_EQ(result.outcome, HidReadResult::Outcome::Report);
  EXPECT_EQ(result.count, kHidInputReportSize);
  Bytes expected{0};
  const Bytes in = Pattern(32, 0x60);
  expected.insert(expected.end(), in.begin(), in.end());
  EXPECT_EQ(Bytes(buffer.begin(), buffer.end()), expected);
  // The 63 bytes count as 64 with the id, but the buffer ends after the first 32 of them. So
  // `count` is the report's length, not the number of bytes stored, and a caller must limit it to
  // its buffer's size before using it as a range.
  fixture->DeviceSends(path, Pattern(63, 0x10));
  result = reader->Read(buffer);
  ASSERT_EQ(result.outcome, HidReadResult::Outcome::Report);
  EXPECT_EQ(result.count, 64u);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[1], 0x10);
}

TEST_P(HidBusContract, AReadWaitsForAReportAndACancelEndsItPromptly) {
  const std::string path = fixture->Add("target", kTarget);
  auto bus = fixture->Bus();
  bus->Enumerate();
  const std::shared_ptr<HidChannel> reader = bus->Open(path, HidAccess::Read);
  ASSERT_TRUE(reader);
  auto read = std::async(std::launch::async, [&] {
    std::array<std::uint8_t, kHidInputReportSize> buffer{};
    const HidReadResult result = reader->Read(buffer);
    // The time is taken on the reading thread as Read returns, so the 100 ms limit below does not
    // include the test thread's own wakeup.
    return std::make_pair(result.outcome, std::chrono::steady_clock::now());
  });
  EXPECT_EQ(read.wait_for(100ms), std::future_status::timeout) << "nothing came, so the read waits";
  const auto cancelled = std::chrono::steady_clock::now();
  reader->Cancel();
  ASSERT_EQ(read.wait_for(5s), std::future_status::ready);
  const auto [outcome, ended] = read.get();
  EXPECT_EQ(outcome, HidReadResult::Outcome::Cancelled);
  EXPECT_LT(ended - cancelled, 100ms);
}

// Reader and writer are separate channels and each must find out by itself: the reader from its
// pending read, the writer from the write that fails. The outcome has to be Failed, as Cancelled
// is kept for a read the host ended.
TEST_P(HidBusContract, ADeviceThatGoesFailsAPendingReadAndLaterWrites) {
  const std::string path = fixture->Add("target", kTarget);
  auto bus = fixture->Bus();
  bus->Enumerate();
  const std::shared_ptr<HidChannel> reader = bus->Open(path, HidAccess::Read);
  const std::shared_ptr<HidChannel> writer = bus->Open(path, HidAccess::Write);
  ASSERT_TRUE(reader && writer);
  auto read = std::async(std::launch::async, [&] {
    std::array<std::uint8_t, kHidInputReportSize> buffer{};
    return reader->Read(buffer).outcome;
  });
  // Still waiting after 50 ms, so the unplug meets a read that is under way and not one that
  // starts afterwards.
  EXPECT_EQ(read.wait_for(50ms), std::future_status::timeout);
  fixture->Unplug(path);
  ASSERT_EQ(read.wait_for(5s), std::future_status::ready) << "a read on a device that went stays pending";
  EXPECT_EQ(read.get(), HidReadResult::Outcome::Failed);
  EXPECT_TRUE(reader->Gone());
  const Bytes report(kHidOutputReportSize, 0);
  EXPECT_FALSE(writer->Write(report, 500ms));
  EXPECT_TRUE(writer->Gone());
}

TEST_P(HidBusContract, ArrivalsAndRemovalsAreAnnouncedInOrder) {
  auto bus = fixture->Bus();
  // Taken before the plug-in, so the arrival happens while the bus is already being watched.
  const int descriptor = bus->ChangeDescriptor();
  ASSERT_GE(descriptor, 0);
  std::vector<HidDeviceChange> changes;
  // Collects changes until at least `count` have come in all. One wakeup may bring several or
  // none, so the total is what counts; a surplus passes here and is caught by the exact size check
  // at the end.
  const auto announced = [&](std::size_t count) {
    return SpinUntil(
        [&] {
          pollfd wait{descriptor, POLLIN, 0};
          if (::poll(&wait, 1, 0) == 1) {
            for (HidDeviceChange& change : bus->TakeChanges()) changes.push_back(std::move(change));
          }
          return changes.size() >= count;
        },
        5s);
  };
  const std::string path = fixture->Plug("arrives", kTarget);
  ASSERT_TRUE(announced(1));
  fixture->Unplug(path);
  ASSERT_TRUE(announced(2));
  // Nothing else: a plug-in's own staging is no device coming or going.
  SpinUntil([] { return false; }, 100ms);
  // Called without a poll first, so TakeChanges must return an empty list, and not block, when
  // nothing is waiting.
  for (HidDeviceChange& change : bus->TakeChanges()) changes.push_back(std::move(change));
  // On the virtual bus this also covers the staging folder, which is made and removed inside the
  // bus folder during the plug-in.
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].event, HidDeviceEvent::Arrival);
  EXPECT_EQ(changes[0].path, path);
  EXPECT_EQ(changes[1].event, HidDeviceEvent::Removal);
  EXPECT_EQ(changes[1].path, path);
}

// A station identifies each arrival as it is announced, without a scan of its
// own: a new path, and one a former device had (hidraw reuses node numbers).
TEST_P(HidBusContract, AnArrivalIsIdentifiedAsSoonAsItIsAnnounced) {
  const std::string reused = fixture->Add("a-device", kKeyboard);
  auto bus = fixture->Bus();
  const int descriptor = bus->ChangeDescriptor();
  ASSERT_GE(descriptor, 0);
  // Lets the bus meet the keyboard under this path first. A bus that kept identities by path and
  // did not renew them would later still answer kKeyboard.
  bus->Enumerate();
  fixture->Unplug(reused);
  ASSERT_EQ(fixture->Plug("a-device", kTarget), reused);
  const std::string added = fixture->Plug("b-device", kOtherRelease);
  std::size_t arrivals = 0;
  ASSERT_TRUE(SpinUntil(
      [&] {
        pollfd wait{descriptor, POLLIN, 0};
        if (::poll(&wait, 1, 0) == 1)
          for (const HidDeviceChange& change : bus->TakeChanges()) arrivals += change.event == HidDeviceEvent::Arrival;
        // The removal is passed over and exactly two arrivals are wanted: the device present
        // before the descriptor was taken must not be announced as a third.
        return arrivals == 2;
      },
      5s));
  EXPECT_EQ(bus->ReadAttributes(reused), kTarget) << "the identity of the device that had the path before";
  EXPECT_EQ(bus->ReadAttributes(added), kOtherRelease);
}

// Each contract case runs once per bus, and the last argument puts the bus's name at the end of
// the test's name.
INSTANTIATE_TEST_SUITE_P(
    Buses, HidBusContract,
    ::testing::Values(BusCase{"Fake", [] { return std::make_unique<FakeBusFixture>(); }},
                      BusCase{"Virtual", [] { return std::make_unique<VirtualBusFixture>(); }},
                      BusCase{"Hidraw", [] { return std::make_unique<HidrawFixture>(); }}),
    [](const auto& param) { return std::string(param.param.name); });

// What only the hidraw bus meets: numbered reports, which come with their id
// byte first, as sent; writes the device takes only in part.
// Without udevd its events never come: the bus follows the kernel's own, and
// says so.
TEST(HidrawBus, WithoutUdevdItFollowsTheKernelsEventsAndSaysSo) {
  TempFolder folder;
  // A control socket someone listens on, and one left by a udevd that has
  // gone (bound, then closed).
  const auto bound = [&](const std::string& name, bool listening) {
    // The path is returned with the descriptor, or with -1 for the stale socket: closing a bound
    // socket leaves its file behind, and a connect to it is refused.
    const std::string path = folder.File(name);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int socket = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    if (listening) {
      // Nobody ever accepts here; the kernel completes a connect to a listening socket as soon as
      // it is queued.
      EXPECT_EQ(::listen(socket, 1), 0);
      return std::make_pair(path, socket);
    }
    ::close(socket);
    return std::make_pair(path, -1);
  };
  // The listener stays open until after the loop, or "running" would turn into a second stale
  // socket.
  const auto [running, listener] = bound("running", true);
  const std::string stale = bound("stale", false).first;
  const struct {
    std::string control;
    const char* source;
    bool noted;
  } cases[] = {{running, "udev", false}, {stale, "kernel", true}, {folder.File("missing"), "kernel", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.control);
    hidraw_stand_in::Reset();
    const std::unique_ptr<HidBus> bus = MakeHidrawBus(folder.Path(), c.control);
    EXPECT_GE(bus->ChangeDescriptor(), 0);
    EXPECT_EQ(hidraw_stand_in::MonitorSource(), c.source);
    // find() == 0 means the note begins with these words; with udevd running, any other note or
    // none passes.
    EXPECT_EQ(bus->ChangeSourceNote().find("udevd is not running") == 0, c.noted) << bus->ChangeSourceNote();
  }
  ::close(listener);
}

TEST(HidrawBus, ANumberedDevicesReportsComeAsTheyAre) {
  HidrawFixture fixture;
  const std::string path = fixture.AddNumbered("numbered", kTarget);
  auto bus = fixture.Bus();
  bus->Enumerate();
  const std::shared_ptr<HidChannel> reader = bus->Open(path, HidAccess::Read);
  ASSERT_TRUE(reader);
  // The id 5 and 32 bytes of body make 33, and 33 must be read. A bus that put its 0 in front here
  // as well would count 34 and shift every byte.
  Bytes sent{5};
  const Bytes body = Pattern(32, 0x70);
  sent.insert(sent.end(), body.begin(), body.end());
  fixture.DeviceSends(path, sent);
  std::array<std::uint8_t, kHidInputReportSize> buffer{};
  const HidReadResult result = reader->Read(buffer);
  ASSERT_EQ(result.outcome, HidReadResult::Outcome::Report);
  EXPECT_EQ(result.count, kHidInputReportSize);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.end()), sent);
}

TEST(HidrawBus, AWriteTheDeviceTakesOnlyInPartHasNotGoneOut) {
  HidrawFixture fixture;
  fixture.ShortWrite("short", kTarget);
  auto bus = fixture.Bus();
  bus->Enumerate();
  const std::unique_ptr<HidChannel> writer = bus->Open("/dev/short", HidAccess::Write);
  ASSERT_TRUE(writer);
  const Bytes report(kHidOutputReportSize, 0);
  EXPECT_FALSE(writer->Write(report, 1s));
  // The caller can tell the two failures apart: after this one the channel still has its device,
  // after an unplug Gone() is true.
  EXPECT_FALSE(writer->Gone()) << "a short write is not a device that went";
}

// The unit and its socket, for mapping a fixture: the serial number from
// hidapi, the bus and port chain from the USB device above the node in sysfs.
TEST(HidrawBus, PlacementNamesTheUnitAndWhereItIsPlugged) {
  HidrawFixture fixture;
  const std::string hubbed = fixture.AddPlaced("hidraw3", L"VX-00417", "usb1/1-1/1-1.4", "1", "1.4");
  const std::string direct = fixture.AddPlaced("hidraw5", L"", "usb1/1-2", "1", "2");
  const std::string bare = fixture.Add("hidraw7", kTarget, false);  // no sysfs entry, no serial number
  auto bus = fixture.Bus();
  bus->Enumerate();
  // The files end in a newline and the expected texts do not, so the bus has to trim what it
  // reads. Where there is no sysfs entry or serial number the field is empty, and the lookup still
  // returns.
  const struct {
    std::string path;
    HidPlacement expected;
  } cases[] = {{hubbed, {"VX-00417", "1", "1.4"}}, {direct, {"", "1", "2"}}, {bare, {"", "", ""}}};
  for (const auto& c : cases) {
    const HidPlacement placement = bus->Placement(c.path);
    EXPECT_EQ(placement.serialNumber, c.expected.serialNumber) << c.path;
    EXPECT_EQ(placement.usbBus, c.expected.usbBus) << c.path;
    EXPECT_EQ(placement.portChain, c.expected.portChain) << c.path;
  }
}

}  // namespace
}  // namespace corvane::testing
