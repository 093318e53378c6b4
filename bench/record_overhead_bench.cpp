// What corvane-flash --record costs the serial transfer: the same flash into
// the same corvane-devsim, with and without --record, in pairs whose order
// alternates (so a drift of the machine's speed falls on both alike); the
// transfer phase of each run is timed from its log ("Updating, don't remove
// power." to "Update Success."), and the ratio recorded/plain is reported of
// the medians and of the best runs (on a busy machine the unpaced times
// scatter with the load; the best of each is the host's own cost).
//  - unpaced: the device answers at once, so the host's own work shows and
//    any cost of recording is at its largest share;
//  - paced: the device takes real line time at 115200 baud, as a cable does.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "jobs/log_text.h"

namespace {

// How long the device gets to see the port closed before the next flash.
constexpr std::chrono::milliseconds kBetweenFlashes{300};

using corvane::bench::DeviceProcess;
using corvane::bench::MakeImage;

// Seconds from "Updating" to "Update Success." in the log; negative when the
// flash did not succeed.
double TransferSeconds(const std::string& port, const std::string& image, const std::string& record) {
  QStringList arguments{"--port", QString::fromStdString(port), "--baud", "115200"};
  if (!record.empty()) arguments << "--record" << QString::fromStdString(record);
  arguments << QString::fromStdString(image);
  QProcess flash;
  flash.start(CORVANE_FLASH_BINARY, arguments);
  QElapsedTimer clock;
  clock.start();
  std::string log;
  qint64 startNs = -1, endNs = -1;
  while (endNs < 0 && flash.state() != QProcess::NotRunning) {
    flash.waitForReadyRead(1000);
    log += flash.readAllStandardOutput().toStdString();
    if (startNs < 0 && log.find(corvane::log_text::kUpdating) != std::string::npos) startNs = clock.nsecsElapsed();
    if (log.find(corvane::log_text::kUpdateSuccess) != std::string::npos) endNs = clock.nsecsElapsed();
  }
  flash.waitForFinished(60000);
  std::this_thread::sleep_for(kBetweenFlashes);
  if (startNs < 0 || endNs < 0 || flash.exitCode() != 0) return -1;
  return static_cast<double>(endNs - startNs) / 1e9;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// range(0): 1 for a device paced at the line rate; range(1): image bytes;
// range(2): pairs of flashes.
void BM_RecordOverheadOnSerialTransfer(benchmark::State& state) {
  const bool paced = state.range(0) != 0;
  const auto imageSize = static_cast<std::size_t>(state.range(1));
  const auto pairs = static_cast<int>(state.range(2));
  const std::string image = MakeImage(imageSize);
  const std::string record = image + ".trace";
  DeviceProcess device({"serial", paced ? "--pace" : "--no-pace"});
  for (auto _ : state) {
    std::vector<double> plain, recorded;
    for (int pair = 0; pair < pairs; ++pair) {
      for (int turn = 0; turn < 2; ++turn) {
        const bool recording = (pair + turn) % 2 == 1;
        const double seconds = TransferSeconds(device.Path(), image, recording ? record : "");
        if (seconds < 0) {
          state.SkipWithError("a flash did not succeed");
          return;
        }
        (recording ? recorded : plain).push_back(seconds);
      }
    }
    const double plainMedian = Median(plain);
    const double recordedMedian = Median(recorded);
    const double plainBest = *std::min_element(plain.begin(), plain.end());
    const double recordedBest = *std::min_element(recorded.begin(), recorded.end());
    state.SetIterationTime(plainMedian + recordedMedian);
    state.counters["plain_median_s"] = plainMedian;
    state.counters["recorded_median_s"] = recordedMedian;
    state.counters["ratio_median"] = recordedMedian / plainMedian;
    state.counters["plain_best_s"] = plainBest;
    state.counters["recorded_best_s"] = recordedBest;
    state.counters["ratio_best"] = recordedBest / plainBest;
    state.counters["trace_KiB"] = static_cast<double>(std::filesystem::file_size(record)) / 1024;
  }
  std::remove(image.c_str());
  std::remove(record.c_str());
}
BENCHMARK(BM_RecordOverheadOnSerialTransfer)
    ->ArgNames({"paced", "bytes", "pairs"})
    ->Args({0, 1 << 20, 15})
    ->Args({1, 64 << 10, 3})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
