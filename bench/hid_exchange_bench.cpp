// Host overhead of one report exchange: the job's send, the listener's
// wake-up and read, the hand-over and the job's wake-up, against a device that
// answers instantly. A full-speed USB interrupt exchange (one report out, one
// in, at the 1 ms polling interval) takes 2 ms; the share of that the host
// adds is reported as host_share_of_2ms_pct.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <thread>

#include "hid/hid_link.h"
#include "hid/hid_listener.h"
#include "jobs/upgrade_host.h"
#include "jobs/upgrade_mode.h"
#include "jobs/usb_job_slot.h"
#include "hid/virtual_hid_bus.h"
#include "tools/devsim/usb_fake_bus.h"
#include "tools/devsim/usb_virtual_device.h"

namespace {

using namespace corvane;
using Clock = std::chrono::steady_clock;

constexpr double kUsbExchangeSeconds = 0.002;
const std::string kPath = "/dev/hidraw0";

class SilentHost : public UpgradeHost {
 public:
  void AppendLog(const std::string&) override {}
  std::string GetImagePathText() override { return {}; }
  std::string GetPortName() override { return {}; }
  std::string GetBaudRate() override { return {}; }
  void SetProgressRange(std::uint32_t) override {}
  void SetProgressPos(std::uint32_t) override {}
};

std::vector<std::uint8_t> ChunkReply() {
  std::vector<std::uint8_t> reply(kHidInputReportSize, 0);
  reply[1] = '5';
  return reply;
}

void ReportExchange(benchmark::State& state) {
  auto bus = std::make_shared<devsim::FakeHidBus>();
  bus->AddInterface({kPath, HidAttributes{kTargetVendorId, kTargetProductId, kTargetReleaseNumber}, {}});
  bus->SetOutputHandler([bus = bus.get(), reply = ChunkReply()](const std::string& path, const auto&) {
    bus->SendInputReport(path, reply);
  });
  HidLink link(bus);
  SilentHost mainWindow;
  HidListener listener(link, mainWindow);
  listener.Start();
  if (OpenHidDevice(link) != 1) {
    state.SkipWithError("no device");
    return;
  }
  UpgradeMode = kApplicationJob;
  UsbJobSlot& slot = UsbJobSlotOf(ImageKind::Application);
  slot.jobRunning = true;
  const std::uint8_t chunk[kHidChunkSize] = {};
  bool lost = false;

  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    SendHidChunk(link, chunk);
    lost |= !slot.wake.WaitFor(std::chrono::seconds(5));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

  slot.jobRunning = false;
  UpgradeMode = kNoJob;
  listener.Stop();
  if (lost) state.SkipWithError("a reply did not arrive");
  const double perExchange = seconds / static_cast<double>(state.iterations());
  state.counters["exchanges_per_s"] = 1.0 / perExchange;
  state.counters["host_share_of_2ms_pct"] = 100.0 * perExchange / kUsbExchangeSeconds;
}
BENCHMARK(ReportExchange)->UseRealTime()->MinTime(2.0);

// The same exchange through the virtual HID bus: kernel sockets and the
// simulated device's own thread, for comparison with the in-process figure.
void VirtualBusExchange(benchmark::State& state) {
  QTemporaryDir folder;
  devsim::VirtualUsbDevice device(folder.path().toStdString(), "dev");
  std::string error;
  if (!device.Start(error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  HidLink link(MakeVirtualHidBus(folder.path().toStdString()));
  SilentHost mainWindow;
  HidListener listener(link, mainWindow);
  listener.Start();
  UpgradeMode = kApplicationJob;
  UsbJobSlot& slot = UsbJobSlotOf(ImageKind::Application);
  slot.jobRunning = true;
  // A size large enough that the device answers every chunk of the run.
  if (OpenHidDevice(link) != 1 || !SendHidValue(link, 0xFFFFFF00u) || !slot.wake.WaitFor(std::chrono::seconds(5))) {
    state.SkipWithError("no device");
    return;
  }
  const std::uint8_t chunk[kHidChunkSize] = {};
  bool lost = false;
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    SendHidChunk(link, chunk);
    lost |= !slot.wake.WaitFor(std::chrono::seconds(5));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  slot.jobRunning = false;
  UpgradeMode = kNoJob;
  listener.Stop();
  if (lost) state.SkipWithError("a reply did not arrive");
  const double perExchange = seconds / static_cast<double>(state.iterations());
  state.counters["exchanges_per_s"] = 1.0 / perExchange;
  state.counters["host_share_of_2ms_pct"] = 100.0 * perExchange / kUsbExchangeSeconds;
}
BENCHMARK(VirtualBusExchange)->UseRealTime()->MinTime(2.0);

// How long a pending read takes to end once the link closes its channel:
// arg 0 on the in-process bus, arg 1 on the virtual bus.
void ReadCancel(benchmark::State& state) {
  const bool virtualBus = state.range(0) == 1;
  QTemporaryDir folder;
  devsim::VirtualUsbDevice device(folder.path().toStdString(), "dev");
  auto fakeBus = std::make_shared<devsim::FakeHidBus>();
  fakeBus->AddInterface({kPath, HidAttributes{kTargetVendorId, kTargetProductId, kTargetReleaseNumber}, {}});
  std::shared_ptr<HidBus> bus = fakeBus;
  std::string path = kPath;
  if (virtualBus) {
    std::string error;
    if (!device.Start(error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    bus = MakeVirtualHidBus(folder.path().toStdString());
    path = device.Path();
  }
  for (auto _ : state) {
    std::shared_ptr<HidChannel> channel = bus->Open(path, HidAccess::Read);
    Clock::time_point ended;
    std::thread reader([&] {
      std::uint8_t buffer[kHidInputReportSize];
      channel->Read(buffer, sizeof buffer);
      ended = Clock::now();
    });
    if (virtualBus)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    else
      fakeBus->WaitForPendingRead(path, std::chrono::seconds(5));
    const Clock::time_point cancelled = Clock::now();
    channel->Cancel();
    reader.join();
    state.SetIterationTime(std::chrono::duration<double>(ended - cancelled).count());
  }
}
BENCHMARK(ReadCancel)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
