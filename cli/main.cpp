// corvane-flash: the upgrade jobs from a shell, for scripts and production lines.
#include <QCoreApplication>
#include <cstdio>

#include "cli/console_host.h"
#include "cli/device_list.h"
#include "cli/flash_options.h"
#include "hid/hid_link_session.h"
#include "hid/program_hid.h"
#include "jobs/serial_jobs.h"
#include "jobs/usb_jobs.h"

namespace {

// The USB job needs the HID listener running for its whole length; it is
// stopped (and any log line in flight delivered) before the host goes.
int FlashOverUsb(QCoreApplication& app, corvane::cli::ConsoleHost& host, corvane::ImageKind kind) {
  corvane::SelectHidBusFromEnvironment();
  const auto hidLink = corvane::StartHidLink(host);
  const bool started = corvane::StartUsbJob(kind, host, [&app] { app.quit(); }) != nullptr;
  if (started) app.exec();
  hidLink->Stop();
  host.FinishProgress();
  return started && host.Succeeded() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  corvane::cli::FlashOptions options;
  std::string error;
  if (!corvane::cli::ParseFlashOptions(argc - 1, argv + 1, options, error)) {
    std::fprintf(stderr, "corvane-flash: %s\n\n%s", error.c_str(), corvane::cli::kFlashUsage);
    return 2;
  }
  if (options.help) {
    std::fputs(corvane::cli::kFlashUsage, stdout);
    return 0;
  }

  QCoreApplication app(argc, argv);
  if (options.list) {
    corvane::SelectHidBusFromEnvironment();
    std::fputs(corvane::cli::DescribeDevices(corvane::cli::PresentSerialPorts(), *corvane::ProgramHidLink().bus)
                   .c_str(),
               stdout);
    return 0;
  }
  corvane::cli::ConsoleHost host(options.imagePath, options.portName, options.baudRate, stdout, stderr);
  host.ShowDiagnostics(options.verbose);
  const auto kind = options.bootLoader ? corvane::ImageKind::BootLoader : corvane::ImageKind::Application;
  if (options.usb) return FlashOverUsb(app, host, kind);
  if (!corvane::StartSerialJob(kind, host, [&app] { app.quit(); })) return 1;
  app.exec();
  host.FinishProgress();
  return host.Succeeded() ? 0 : 1;
}
