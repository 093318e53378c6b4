// Host overhead of one report exchange: the job's send, the listener's
// wake-up and read, the hand-over and the job's wake-up, against a device that
// answers instantly. A full-speed USB interrupt exchange (one report out, one
// in, at the 1 ms polling interval) takes 2 ms; the share of that the host
// adds is reported as host_share_of_2ms_pct.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <chrono>
#include <memory>
#include <thread>

#include "hid/hid_link.h"
#include "hid/hid_listener.h"
#include "jobs/upgrade_host.h"
#include "jobs/upgrade_mode.h"
#include "jobs/usb_job_slot.h"
#include "tools/devsim/usb_fake_bus.h"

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

// How long a pending read takes to end once the link closes its channel.
void ReadCancel(benchmark::State& state) {
  devsim::FakeHidBus bus;
  bus.AddInterface({kPath, HidAttributes{kTargetVendorId, kTargetProductId, kTargetReleaseNumber}, {}});
  for (auto _ : state) {
    std::shared_ptr<HidChannel> channel = bus.Open(kPath, HidAccess::Read);
    Clock::time_point ended;
    std::thread reader([&] {
      std::uint8_t buffer[kHidInputReportSize];
      channel->Read(buffer, sizeof buffer);
      ended = Clock::now();
    });
    bus.WaitForPendingRead(kPath, std::chrono::seconds(5));
    const Clock::time_point cancelled = Clock::now();
    channel->Cancel();
    reader.join();
    state.SetIterationTime(std::chrono::duration<double>(ended - cancelled).count());
  }
}
BENCHMARK(ReadCancel)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
