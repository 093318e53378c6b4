// Host overhead of the USB report exchange: a whole application flash through
// the session, each chunk the job's send, the listener's read, the hand-over
// and the job's wake-up, against a device that answers at once. A full-speed
// USB interrupt exchange (one report out, one in, at the 1 ms polling
// interval) takes 2 ms; the share of that the host adds is reported as
// host_share_of_2ms_pct.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "bench/bench_support.h"
#include "hid/virtual_hid_bus.h"
#include "serial/system_serial_port.h"
#include "session/session.h"
#include "tests/support/usb_fake_bus.h"
#include "tests/support/usb_fake_device.h"
#include "tools/devsim/usb_virtual_device.h"

namespace {

using namespace corvane;
using Clock = std::chrono::steady_clock;

constexpr double kUsbExchangeSeconds = 0.002;
const std::string kPath = "/dev/hidraw0";
// 256 KiB: 8192 chunks a flash.
constexpr std::size_t kImageSize = 256 << 10;
constexpr std::size_t kChunks = kImageSize / kHidChunkSize;

// Flashes the image through the session once per iteration; the time of the
// data phase over its chunks is the time of one exchange.
void FlashExchanges(benchmark::State& state, const std::shared_ptr<HidBus>& bus, const std::string& image) {
  SessionOptions options(bus, MakeSystemSerialPort);
  Session session(options);
  session.StartUsbLink();
  QObject receiver;
  double dataSeconds = 0;
  bool failed = false;
  for (auto _ : state) {
    Clock::time_point dataStart, end;
    bool finished = false, succeeded = false;
    const bool started = session.Start({JobKind::Application, LinkKind::Usb, image, "", ""}, &receiver, [&](const JobEvent& event) {
      if (event.type == JobEvent::Type::ProgressPos && event.value == 1) dataStart = Clock::now();
      if (event.type == JobEvent::Type::ProgressPos && event.value == 0) end = Clock::now();
      if (event.type == JobEvent::Type::Finished) {
        finished = true;
        succeeded = event.succeeded;
      }
    });
    while (started && !finished) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    failed |= !started || !succeeded;
    dataSeconds += std::chrono::duration<double>(end - dataStart).count();
  }
  session.Stop();
  if (failed) state.SkipWithError("a flash did not succeed");
  const double perExchange = dataSeconds / static_cast<double>(state.iterations() * kChunks);
  state.counters["exchanges_per_s"] = 1.0 / perExchange;
  state.counters["host_share_of_2ms_pct"] = 100.0 * perExchange / kUsbExchangeSeconds;
}

void ReportExchange(benchmark::State& state) {
  auto bus = std::make_shared<testing::FakeHidBus>();
  devsim::UsbDeviceOptions options;
  options.recordReports = false;
  testing::FakeUsbDevice device(*bus, kPath, options);
  const std::string image = bench::MakeImage(kImageSize);
  FlashExchanges(state, bus, image);
  std::remove(image.c_str());
}
BENCHMARK(ReportExchange)->UseRealTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The same exchange through the virtual HID bus: kernel sockets and the
// simulated device's own thread, for comparison with the in-process figure.
void VirtualBusExchange(benchmark::State& state) {
  QTemporaryDir folder;
  devsim::UsbDeviceOptions options;
  options.recordReports = false;
  devsim::VirtualUsbDevice device(folder.filePath("bus").toStdString(), "dev", options);
  std::string error;
  if (!device.Start(error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::string image = bench::MakeImage(kImageSize);
  FlashExchanges(state, MakeVirtualHidBus(folder.filePath("bus").toStdString()), image);
  std::remove(image.c_str());
}
BENCHMARK(VirtualBusExchange)->UseRealTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// How long a pending read takes to end once the link closes its channel:
// arg 0 on the in-process bus, arg 1 on the virtual bus.
void ReadCancel(benchmark::State& state) {
  const bool virtualBus = state.range(0) == 1;
  QTemporaryDir folder;
  devsim::VirtualUsbDevice device(folder.path().toStdString(), "dev");
  auto fakeBus = std::make_shared<testing::FakeHidBus>();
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
      channel->Read(buffer);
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
