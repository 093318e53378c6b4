// Serial transfer benchmarks against corvane-devsim:
//  - the transfer phase (size word to last 'G') at 115200 baud with the device
//    taking real line time per byte, as a ratio to the line time of the same
//    bytes (10 bits per byte: 5 for the size word and its reply, 259 per block);
//  - the peak resident memory of corvane-flash for a 64 MiB image against a
//    64 KiB one: the image is streamed, never held whole.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "jobs/log_text.h"
#include "jobs/serial_job.h"
#include "serial/port_names.h"
#include "serial/serial_link.h"
#include "serial/system_serial_port.h"

namespace {

using Clock = std::chrono::steady_clock;
using corvane::bench::DeviceProcess;
using corvane::bench::MakeImage;

// Notes when the size word is about to go ("Updating...") and when the last
// block has been acknowledged (the bar back at 0). The job reports on its own
// thread, straight to it.
struct Timing {
  Clock::time_point transferStart, transferEnd;
  std::string last;

  corvane::JobEvents Events() {
    return [this](const corvane::JobEvent& event) {
      if (event.type == corvane::JobEvent::Type::Log) {
        if (event.text == corvane::log_text::kUpdating) transferStart = Clock::now();
        last = event.text;
      }
      if (event.type == corvane::JobEvent::Type::ProgressPos && event.value == 0) transferEnd = Clock::now();
    };
  }
};

void BM_TransferPhaseAgainstLineRate(benchmark::State& state) {
  const auto imageSize = static_cast<std::size_t>(state.range(0));
  const std::string image = MakeImage(imageSize);
  DeviceProcess device({"serial", "--pace"});
  const corvane::ResolvedPort port = corvane::ResolvePort(device.Path());
  for (auto _ : state) {
    Timing timing;
    corvane::SerialLink link(corvane::MakeSystemSerialPort);
    corvane::SerialJob({corvane::JobKind::Application, corvane::LinkKind::Serial, image, port.name, port.device,
                        corvane::DescribePort(port), 115200},
                       link, timing.Events())
        .Run();
    if (timing.last != corvane::log_text::kUpdateSuccess) {
      state.SkipWithError(("the flash did not succeed: " + timing.last).c_str());
      break;
    }
    const double seconds = std::chrono::duration<double>(timing.transferEnd - timing.transferStart).count();
    const double blocks = static_cast<double>((imageSize + 255) / 256);
    const double lineSeconds = (5 + blocks * 259) * 10 / 115200.0;
    state.SetIterationTime(seconds);
    state.counters["transfer_s"] = seconds;
    state.counters["line_rate_s"] = lineSeconds;
    state.counters["ratio_to_line_rate"] = seconds / lineSeconds;
  }
  std::remove(image.c_str());
}
BENCHMARK(BM_TransferPhaseAgainstLineRate)->Arg(1 << 20)->Arg(64 << 10)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Peak resident set of one corvane-flash run, in KiB.
long FlashPeakKiB(const std::string& image, const std::string& port, bool& succeeded) {
  const pid_t child = fork();
  if (child == 0) {
    std::freopen("/dev/null", "w", stdout);
    execl(CORVANE_FLASH_BINARY, "corvane-flash", "--port", port.c_str(), "--baud", "115200",
          image.c_str(), nullptr);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return usage.ru_maxrss;
}

void BM_FlashPeakMemory(benchmark::State& state) {
  const std::string small = MakeImage(64 << 10);
  const std::string large = MakeImage(64 << 20);
  DeviceProcess device({"serial", "--no-pace"});
  for (auto _ : state) {
    bool smallOk = false, largeOk = false;
    const long smallKiB = FlashPeakKiB(small, device.Path(), smallOk);
    usleep(200'000);  // let the device see the port closed
    const long largeKiB = FlashPeakKiB(large, device.Path(), largeOk);
    if (!smallOk || !largeOk) {
      state.SkipWithError("a flash did not succeed");
      break;
    }
    state.counters["peak_64KiB_image_KiB"] = static_cast<double>(smallKiB);
    state.counters["peak_64MiB_image_KiB"] = static_cast<double>(largeKiB);
    state.counters["difference_KiB"] = static_cast<double>(largeKiB - smallKiB);
  }
  std::remove(small.c_str());
  std::remove(large.c_str());
}
BENCHMARK(BM_FlashPeakMemory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
