// corvane-flash: the upgrade jobs from a shell, for scripts and production lines.
#include <QCoreApplication>
#include <cstdio>

#include "cli/console_host.h"
#include "cli/flash_options.h"
#include "jobs/serial_jobs.h"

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
  corvane::cli::ConsoleHost host(options.imagePath, options.portName, options.baudRate, stdout, stderr);
  const auto kind = options.bootLoader ? corvane::ImageKind::BootLoader : corvane::ImageKind::Application;
  if (!corvane::StartSerialJob(kind, host, [&app] { app.quit(); })) return 1;
  app.exec();
  host.FinishProgress();
  return host.Succeeded() ? 0 : 1;
}
