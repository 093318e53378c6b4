// What one USB report exchange costs corvane-flash in CPU (user + system,
// from wait4) against the cheapest host the virtual HID bus allows
// (corvane-usb-blocking-host: one thread, one blocking send and one blocking
// receive per exchange). All flash the same application image into one
// `corvane-devsim usb` that answers at once, in alternating runs, so a drift
// of the machine's load falls on all alike. The device's own CPU is not
// counted. Prints each run, then the median CPU per exchange of each host and
// its ratio to the blocking host's.
//
//   corvane_usb_cost_bench [RUNS] [IMAGE_KIB] [CORVANE_FLASH...]
//
// defaults 7, 1024 (32,768 chunks) and this build's corvane-flash; naming
// several corvane-flash programs (two builds, say) runs each in turn.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"

extern char** environ;

namespace {

// The greeting, the choice of image and the size, then 8 chunks a 256-byte block.
std::size_t Exchanges(std::size_t imageBytes) { return 3 + (imageBytes + 255) / 256 * 8; }

// Runs `argv` with its output thrown away and `extraEnvironment` added; its
// CPU seconds, or a negative figure when it did not exit 0.
double CpuSecondsOf(const std::vector<std::string>& arguments, const std::string& extraEnvironment) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** entry = environ; *entry; ++entry) envp.push_back(*entry);
  std::string extra = extraEnvironment;
  if (!extra.empty()) envp.push_back(extra.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Host {
  std::string name;
  std::string program;
  bool blocking;  // the yardstick, which takes the socket and the image
  std::vector<double> cpuSeconds;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::stoi(argv[1]) : 7;
  const std::size_t imageBytes = (argc > 2 ? std::stoul(argv[2]) : 1024) * 1024;
  // The hosts in the order each run takes them: the yardstick first.
  std::vector<Host> hosts{{"blocking host", CORVANE_BLOCKING_HOST_BINARY, true, {}}};
  for (int i = 3; i < argc; ++i) hosts.push_back({"corvane-flash " + std::to_string(i - 2), argv[i], false, {}});
  if (argc <= 3) hosts.push_back({"corvane-flash", CORVANE_FLASH_BINARY, false, {}});
  char folderName[] = "/tmp/corvane-usb-cost-XXXXXX";
  const std::string folder = mkdtemp(folderName);
  const std::string bus = folder + "/bus";
  const std::string image = corvane::bench::MakeImage(imageBytes);
  auto device = std::make_unique<corvane::bench::DeviceProcess>(QStringList{"usb", "--bus", QString::fromStdString(bus)});
  const std::string socket = device->Path();
  if (socket.empty()) {
    std::fprintf(stderr, "corvane-devsim usb did not start\n");
    return 1;
  }
  const std::size_t exchanges = Exchanges(imageBytes);
  const double perExchange = 1e6 / static_cast<double>(exchanges);  // seconds to us per exchange
  std::printf("%zu KiB application image, %zu exchanges a flash, %d alternating runs of each host;\n"
              "CPU = user + system of the host process, the device's not counted\n",
              imageBytes / 1024, exchanges, runs);
  for (const Host& host : hosts) std::printf("  %s: %s\n", host.name.c_str(), host.program.c_str());
  std::printf("\nCPU per exchange, us:\n| run |");
  for (const Host& host : hosts) std::printf(" %16s |", host.name.c_str());
  std::printf("\n|-----|");
  for (std::size_t i = 0; i < hosts.size(); ++i) std::printf("------------------|");
  std::printf("\n");
  bool failed = false;
  for (int run = 1; run <= runs; ++run) {
    std::printf("| %3d |", run);
    for (Host& host : hosts) {
      const double seconds = host.blocking ? CpuSecondsOf({host.program, socket, image}, "")
                                           : CpuSecondsOf({host.program, "--quiet", "--usb", image},
                                                          "CORVANE_HID_BUS=" + bus);
      if (seconds < 0) {
        std::printf(" %16s |", "failed");
        failed = true;
        continue;
      }
      host.cpuSeconds.push_back(seconds);
      std::printf(" %16.2f |", seconds * perExchange);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  device.reset();
  std::filesystem::remove_all(folder);
  std::filesystem::remove(image);
  for (const Host& host : hosts)
    if (host.cpuSeconds.empty()) return 1;
  const double yardstick = Median(hosts.front().cpuSeconds) * perExchange;
  std::printf("\nmedian CPU per exchange: %s %.2f us", hosts.front().name.c_str(), yardstick);
  for (std::size_t i = 1; i < hosts.size(); ++i) {
    const double cost = Median(hosts[i].cpuSeconds) * perExchange;
    std::printf(", %s %.2f us (ratio %.2f)", hosts[i].name.c_str(), cost, cost / yardstick);
  }
  std::printf("\n");
  return failed ? 1 : 0;
}
