// corvane-flash: the upgrade jobs from a shell, for scripts and production lines.
#include <QCoreApplication>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/same_file.h"
#include "base/version.h"
#include "cli/device_list.h"
#include "cli/flash_options.h"
#include "cli/flash_recording.h"
#include "report/report_record.h"
#include "cli/flash_run.h"
#include "cli/flash_targets.h"
#include "cli/flash_watch.h"
#include "report/report_writer.h"
#include "cli/stop_signals.h"
#include "hid/hid_bus.h"
#include "hid/hid_bus_choice.h"
#include "serial/system_serial_port.h"

namespace {

int UsageError(const std::string& reason) {
  std::fprintf(stderr, "corvane-flash: %s\n%s", reason.c_str(), corvane::cli::kTryHelp);
  return 2;
}

// A file the run writes that is the image it reads, or the other file it
// writes: a usage error, whatever the spellings.
std::string OutputClash(const std::string& path, const char* option, const std::string& imagePath,
                        const corvane::report::ReportFile& report) {
  if (corvane::SameFile(path, imagePath)) return std::string(option) + " " + path + " is the image file";
  if (report.IsOpen() && corvane::SameFile(path, report.Path()))
    return std::string(option) + " " + path + " is the report file";
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace corvane;
  using namespace corvane::cli;
  const Result<FlashOptions> parsed = ParseFlashOptions(argc - 1, argv + 1);
  if (!parsed) return UsageError(parsed.failure());
  const FlashOptions& options = parsed.value();
  IgnoreClosedOutput();
  if (options.help) {
    std::fputs(kFlashUsage, stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(VersionLine("corvane-flash").c_str(), stdout);
    return 0;
  }

  StopSignals stopSignals;
  if (!options.list && !stopSignals.Prepare()) {
    std::perror("corvane-flash: cannot watch for signals");
    return 1;
  }
  QCoreApplication app(argc, argv);
  // The program's devices, chosen here once: the kind of HID bus, a bus of
  // it to list the devices and find the targets on, and the system's serial
  // ports. Each session gets a bus of its own.
  const HidBusMaker makeBus = ChooseHidBus();
  const std::shared_ptr<HidBus> bus = makeBus();
  if (options.list) {
    std::fputs(DescribeDevices(PresentSerialPorts(), *bus).c_str(), stdout);
    return 0;
  }
  // With --watch the units come and go: only the names given are checked here.
  FlashOptions named = options;
  if (options.watch) named.usbAll = false;
  const Result<std::vector<FlashTarget>> targets = ListTargets(named, *bus);
  if (!targets) return UsageError(targets.failure());
  report::ReportFile report;
  // Each checked before it is opened (the report's open creates it, the
  // recording's empties it), the recording once the report exists.
  if (!options.reportPath.empty()) {
    std::string error;
    if (const std::string clash = OutputClash(options.reportPath, "--report", options.imagePath, report);
        !clash.empty() || !report.Open(options.reportPath, error))
      return UsageError(clash.empty() ? error : clash);
  }
  if (!options.recordPath.empty()) {
    if (const std::string clash = OutputClash(options.recordPath, "--record", options.imagePath, report);
        !clash.empty())
      return UsageError(clash);
  }
  // Records go out without ever holding up this thread, which takes the stop signals.
  report::ReportWriter writer(report);
  if (options.watch)
    return RunWatch(options, {report, writer, stopSignals, [&makeBus] { return SessionOptions(makeBus(), MakeSystemSerialPort); }});
  FlashRecording recording;
  FlashRunParts parts{report, writer, stopSignals, recording,
                      [&makeBus] { return SessionOptions(makeBus(), MakeSystemSerialPort); }};
  if (targets->empty()) return RunWithoutTargets(options, bus->Problem(), std::move(parts));
  if (!options.recordPath.empty()) {
    if (const Outcome<> started = recording.Start(options.recordPath, RequestFor(targets->front(), options));
        !started) {
      std::fprintf(stderr, "corvane-flash: %s\n", started.failure().c_str());
      return 1;
    }
  }
  return RunTargets(options, targets.value(), std::move(parts));
}
