/*
 * Runs a station from the command line and turns its state into terminal text. Station callbacks
 * feed one ConsoleHost per socket, and all hosts share one progress board whose row numbers equal
 * the socket numbers. Run starts the station and stays in the Qt event loop until the station
 * reports that it has stopped. A stop signal only asks the station to stop, so it leaves the loop
 * by the same path. The exit status is then worked out from the last tally and the remembered
 * signal.
 */
#include "cli/flash_watch.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <vector>

#include "cli/console_host.h"
#include "jobs/failure_reasons.h"
#include "jobs/image_file.h"
#include "station/station.h"

namespace corvane::cli {

namespace {

// The most of a reason a row shows: the row shares the line with its name.
constexpr std::size_t kRowReasonLength = 48;

// Fractions of a second are dropped and hours never wrap: 3725 seconds give "1:02:05", 100 hours
// "100:00:00".
std::string Clock(std::chrono::steady_clock::duration elapsed) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

}  // namespace

// A socket's row: "waiting", "flashing 42% (attempt 2)  0:12 left", "passed",
// "failed: the device on COM3 did not answer".
std::string SocketRow(const station::SocketStatus& status) {
  std::string row = station::StateName(status.state);
  switch (status.state) {
    case station::SocketState::Waiting:
      break;
    case station::SocketState::Flashing:
      row += " " + std::to_string(status.percent) + "%";
      if (status.attempt > 1) row += " (attempt " + std::to_string(status.attempt) + ")";
      if (status.timeLeft) {
        // As the single job's progress line says it.
        const long long left = status.timeLeft->count();
        // Minutes are not carried into hours: a count of 12 gives "0:12 left", 3700 gives "61:40
        // left".
        char text[32];
        std::snprintf(text, sizeof text, "  %lld:%02lld left", left / 60, left % 60);
        row += text;
      }
      break;
    case station::SocketState::Passed:
      break;
    case station::SocketState::Failed:
      if (!status.reason.empty()) row += ": " + FirstWords(status.reason, kRowReasonLength);
      break;
  }
  // Added whatever the state, so a passed or failed row still tells which unit it was.
  if (!status.unitSerial.empty()) row += "  [" + status.unitSerial + "]";
  return row;
}

// The foot line: "2 passed, 1 failed  36.0 units/h  since 0:05:00".
std::string FootLine(const station::StationTally& tally) {
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.1f", tally.UnitsPerHour());
  return std::to_string(tally.passed) + " passed, " + std::to_string(tally.failed) + " failed  " + rate +
         " units/h  since " + Clock(tally.elapsed);
}

namespace {

// Good for one Run, which destroys the station at its end. The station's callbacks capture `this`,
// so the object must stay where it was built.
class WatchRun {
 public:
  WatchRun(const FlashOptions& options, FlashWatchParts parts) : options_(options), parts_(std::move(parts)) {
    station::StationSetup setup;
    setup.kind = options.bootLoader ? JobKind::BootLoader : JobKind::Application;
    setup.baudRate = options.baudRate;
    setup.imagePath = options.imagePath;
    setup.ports = options.ports;
    setup.usbDevices = options.usbDevices;
    setup.everyUsbUnit = options.usbAll;
    setup.retries = options.retries;
    setup.unitLimit = options.units;
    setup.stationName = options.station;
    station::StationParts stationParts;
    stationParts.sessionOptions = parts_.sessionOptions;
    if (parts_.report.IsOpen()) stationParts.writer = &parts_.writer;
    station_ = std::make_unique<station::Station>(std::move(setup), std::move(stationParts));
    station_->onSocketChanged = [this](std::size_t socket) { OnSocketChanged(socket); };
    station_->onJobEvent = [this](std::size_t socket, const JobEvent& event) {
      HostOf(socket).OnJobEvent(event);
      board_.Draw();
    };
    station_->onNotice = [this](std::size_t socket, const std::string& text) { HostOf(socket).Notice(text); };
    station_->onStopped = [] { QCoreApplication::quit(); };
  }

  int Run() {
    // A file that cannot be flashed fails every unit alike: no socket is armed.
    if (const Outcome<> opened = ImageFile().Open(options_.imagePath); !opened) {
      if (!options_.quiet) std::fprintf(stderr, "corvane-flash: %s\n", opened.failure().c_str());
      return 1;
    }
    parts_.stopSignals.Watch([this](int number) { OnStop(number); });
    QTimer foot;
    QObject::connect(&foot, &QTimer::timeout, [this] { DrawFoot(); });
    // Elapsed time and rate move on even while no socket changes, so a live board needs a redraw
    // each second.
    if (board_.Live() && !options_.quiet) foot.start(1000);
    station_->Start();
    // Makes every socket's host and row at once, so sockets that have had no event yet are shown
    // too.
    for (std::size_t socket = 0; socket < station_->Sockets().size(); ++socket) OnSocketChanged(socket);
    DrawFoot();
    QCoreApplication::exec();
    foot.stop();
    // Taken before the reset below, after which there is no station to ask.
    const station::StationTally tally = station_->Tally();
    station_.reset();  // every session stopped, before the hosts go
    board_.SetFoot("");
    for (std::size_t row = 0; row < hosts_.size(); ++row) board_.Show(row, "");
    board_.Clear();
    if (!options_.quiet) std::fprintf(stderr, "corvane-flash: %s\n", FootLine(tally).c_str());
    // The signal outranks failed units: SIGINT (2) gives 130, SIGTERM (15) gives 143.
    if (stopSignal_) return 128 + stopSignal_;
    return tally.failed > 0 || tally.recordsLost > 0 ? 1 : 0;
  }

 private:
  ConsoleHost& HostOf(std::size_t socket) {
    // Fills the gaps in order, which keeps row and socket numbers equal: if socket 2 reports
    // first, hosts 0, 1 and 2 are made. `socket` must be an index into Sockets().
    while (hosts_.size() <= socket) {
      const std::string& name = station_->Sockets()[hosts_.size()].name;
      const std::size_t row = board_.AddRow(name);
      auto host = std::make_unique<ConsoleHost>(stdout, stderr, name, board_, row);
      host->LeaveRowToCaller();
      host->SetVerbosity(options_.quiet     ? ConsoleHost::Verbosity::Quiet
                         : options_.verbose ? ConsoleHost::Verbosity::Verbose
                                            : ConsoleHost::Verbosity::Normal);
      hosts_.push_back(std::move(host));
    }
    return *hosts_[socket];
  }

  void OnSocketChanged(std::size_t socket) {
    // Called for its effect: the row must exist before Show writes to it.
    HostOf(socket);
    if (!options_.quiet) board_.Show(socket, SocketRow(station_->Sockets()[socket]));
    DrawFoot();
  }

  void DrawFoot() {
    if (!options_.quiet) board_.SetFoot(FootLine(station_->Tally()));
  }

  void OnStop(int number) {
    // The first signal decides the exit status; later ones are ignored while the jobs wind down.
    if (stopSignal_) return;
    stopSignal_ = number;
    const auto& sockets = station_->Sockets();
    for (std::size_t socket = 0; socket < sockets.size(); ++socket)
      if (sockets[socket].state == station::SocketState::Flashing)
        HostOf(socket).Notice(std::string(SignalName(number)) + ": stopping the job at its next step");
    station_->Stop();
  }

  // Not a copy: the caller's options must outlive the run.
  const FlashOptions& options_;
  FlashWatchParts parts_;
  ProgressBoard board_{stderr, {}};
  std::vector<std::unique_ptr<ConsoleHost>> hosts_;
  // Declared after the board and the hosts its callbacks use, so it is destroyed before them on
  // Run's early return too.
  std::unique_ptr<station::Station> station_;
  int stopSignal_ = 0;
};

}  // namespace

int RunWatch(const FlashOptions& options, FlashWatchParts parts) { return WatchRun(options, std::move(parts)).Run(); }

}  // namespace corvane::cli
