// What one USB report exchange costs corvane-flash in CPU (user + system,
// from wait4) against the cheapest host the virtual HID bus allows
// (corvane-usb-blocking-host: one thread, one blocking send and one blocking
// receive per exchange). Both flash the same application image into one
// `corvane-devsim usb` that answers at once, in alternating runs, so a drift
// of the machine's load falls on both alike. The device's own CPU is not
// counted. Prints each run, then the median CPU per exchange of each host and
// their ratio (corvane-flash / blocking host).
//
//   corvane_usb_cost_bench [RUNS] [IMAGE_KIB] [CORVANE_FLASH]
//
// defaults 7, 1024 (32,768 chunks) and this build's corvane-flash; another
// build's program can be named to compare builds on one yardstick.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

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

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::stoi(argv[1]) : 7;
  const std::size_t imageBytes = (argc > 2 ? std::stoul(argv[2]) : 1024) * 1024;
  const std::string flashProgram = argc > 3 ? argv[3] : CORVANE_FLASH_BINARY;
  char folderName[] = "/tmp/corvane-usb-cost-XXXXXX";
  const std::string folder = mkdtemp(folderName);
  const std::string bus = folder + "/bus";
  const std::string image = folder + "/image.bin";
  {
    std::ofstream out(image, std::ios::binary);
    std::mt19937 random(42);
    for (std::size_t i = 0; i < imageBytes; ++i) out.put(static_cast<char>(random()));
  }

  QProcess device;
  device.start(CORVANE_DEVSIM_BINARY, {"usb", "--bus", QString::fromStdString(bus)});
  std::string socket;
  if (device.waitForReadyRead(10000)) socket = device.readLine().trimmed().toStdString();
  if (socket.empty()) {
    std::fprintf(stderr, "corvane-devsim usb did not start\n");
    return 1;
  }

  const std::size_t exchanges = Exchanges(imageBytes);
  const double perExchange = 1e6 / static_cast<double>(exchanges);  // seconds to us per exchange
  std::printf("%zu KiB application image, %zu exchanges a flash, %d alternating runs of each host;\n"
              "CPU = user + system of the host process, the device's not counted; corvane-flash: %s\n\n",
              imageBytes / 1024, exchanges, runs, flashProgram.c_str());
  std::printf("| run | blocking host CPU | per exchange | corvane-flash CPU | per exchange |\n");
  std::printf("|-----|-------------------|--------------|-------------------|--------------|\n");
  std::vector<double> blocking, flash;
  bool failed = false;
  for (int run = 1; run <= runs; ++run) {
    const double b = CpuSecondsOf({CORVANE_BLOCKING_HOST_BINARY, socket, image}, "");
    const double f = CpuSecondsOf({flashProgram, "--quiet", "--usb", image}, "CORVANE_HID_BUS=" + bus);
    if (b < 0 || f < 0) {
      std::printf("| %3d | %s did not flash the image |\n", run, b < 0 ? "the blocking host" : "corvane-flash");
      failed = true;
      continue;
    }
    blocking.push_back(b);
    flash.push_back(f);
    std::printf("| %3d | %15.3f s | %9.2f us | %15.3f s | %9.2f us |\n", run, b, b * perExchange, f,
                f * perExchange);
    std::fflush(stdout);
  }
  device.terminate();
  device.waitForFinished(10000);
  std::filesystem::remove_all(folder);
  if (blocking.empty()) return 1;
  const double b = Median(blocking) * perExchange;
  const double f = Median(flash) * perExchange;
  std::printf("\nmedian CPU per exchange: blocking host %.2f us, corvane-flash %.2f us, ratio %.2f\n", b, f, f / b);
  return failed ? 1 : 0;
}
