// corvane-flash with N targets in one run, against corvane-devsim --count N:
// N = 1, 2, 4, 8 serial devices paced at 115200 baud (real line time per
// byte, as a cable), and N devices on a virtual HID bus. For each N it
// reports the run's wall time relative to N = 1, corvane-flash's own CPU time
// (user + system, from wait4) per device and as a share of one core over the
// run, and its peak resident memory. The simulators' own CPU is not counted:
// they stand in for the devices. One run of each; the figures of a busy
// machine scatter, so each figure is of the run with the median wall time of
// three.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"

extern char** environ;

namespace {

using corvane::bench::DeviceProcess;
using corvane::bench::MakeImage;

struct Figures {
  double wallSeconds = 0;
  double cpuSeconds = 0;
  long peakKiB = 0;
  int exitCode = -1;
};

// Runs corvane-flash with `arguments`, its output thrown away, and measures it.
Figures RunFlash(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
  std::vector<char*> argv{const_cast<char*>(CORVANE_FLASH_BINARY)};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (char** entry = environ; *entry; ++entry) envStrings.emplace_back(*entry);
  envStrings.insert(envStrings.end(), environment.begin(), environment.end());
  std::vector<char*> envp;
  for (std::string& entry : envStrings) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  Figures figures;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, CORVANE_FLASH_BINARY, &actions, nullptr, argv.data(), envp.data()) != 0) return figures;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  figures.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  figures.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  figures.peakKiB = usage.ru_maxrss;
  figures.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return figures;
}

void PrintRow(const char* link, int count, const Figures& figures, double oneDeviceWall) {
  const double perDevice = figures.cpuSeconds / count;
  std::printf("| %-6s | %2d | %7.2f s | %5.3f | %7.3f s | %6.3f %% | %6.1f MiB | %d |\n", link, count,
              figures.wallSeconds, figures.wallSeconds / oneDeviceWall, perDevice,
              100.0 * perDevice / figures.wallSeconds, static_cast<double>(figures.peakKiB) / 1024.0, figures.exitCode);
  std::fflush(stdout);
}

// The run with the median wall time of `kRepeats`.
constexpr int kRepeats = 3;
template <typename Run>
Figures Median(Run run) {
  std::vector<Figures> runs;
  for (int i = 0; i < kRepeats; ++i) runs.push_back(run());
  std::sort(runs.begin(), runs.end(), [](const Figures& a, const Figures& b) { return a.wallSeconds < b.wallSeconds; });
  return runs[runs.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // Image sizes in KiB: at 115200 baud 32 KiB takes about 3 s of line time;
  // the virtual bus's devices answer at once, so USB gets a larger image.
  const std::size_t serialKib = argc > 1 ? std::stoul(argv[1]) : 32;
  const std::size_t usbKib = argc > 2 ? std::stoul(argv[2]) : 1024;
  char folderName[] = "/tmp/corvane-line-bench-XXXXXX";
  const std::string folder = mkdtemp(folderName);
  const std::string serialImage = MakeImage(serialKib * 1024);
  const std::string usbImage = MakeImage(usbKib * 1024);
  std::printf("serial image %zu KiB, USB image %zu KiB; corvane-flash's own figures (the simulators not counted);\n"
              "each row the median-wall run of %d\n\n",
              serialKib, usbKib, kRepeats);
  std::printf("| link   |  N |   wall    | vs N=1 | CPU/device | CPU/device, %% of a core | peak RSS | exit |\n");
  std::printf("|--------|----|-----------|--------|------------|------------------------|----------|------|\n");

  double oneSerial = 0;
  for (const int count : {1, 2, 4, 8}) {
    DeviceProcess devices({"serial", "--count", QString::number(count), "--pace"}, count);
    std::vector<std::string> arguments{"--baud", "115200"};
    for (const std::string& path : devices.Paths()) arguments.insert(arguments.end(), {"--port", path});
    arguments.push_back(serialImage);
    const Figures figures = Median([&] { return RunFlash(arguments, {}); });
    if (count == 1) oneSerial = figures.wallSeconds;
    PrintRow("serial", count, figures, oneSerial);
  }
  double oneUsb = 0;
  for (const int count : {1, 2, 4, 8}) {
    const std::string bus = folder + "/bus" + std::to_string(count);
    DeviceProcess devices({"usb", "--bus", QString::fromStdString(bus), "--count", QString::number(count)}, count);
    const Figures figures = Median([&] { return RunFlash({"--usb-all", usbImage}, {"CORVANE_HID_BUS=" + bus}); });
    if (count == 1) oneUsb = figures.wallSeconds;
    PrintRow("usb", count, figures, oneUsb);
  }
  std::filesystem::remove_all(folder);
  std::remove(serialImage.c_str());
  std::remove(usbImage.c_str());
  return 0;
}
