/*
 * Makes the benchmarks' input files and runs the simulated device as a child process tied to an
 * object's life.
 */
#include "bench/bench_support.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>

namespace corvane::bench {

std::string MakeImage(std::size_t size) {
  char name[] = "/tmp/corvane-bench-XXXXXX";
  ::close(mkstemp(name));
  std::ofstream out(name, std::ios::binary);
  std::mt19937 random(42);
  std::string chunk(1 << 16, '\0');
  for (std::size_t done = 0; done < size; done += chunk.size()) {
    for (char& c : chunk) c = static_cast<char>(random());
    // The last chunk is cut: 100000 bytes go out as 65536 and 34464.
    out.write(chunk.data(), static_cast<std::streamsize>(std::min(chunk.size(), size - done)));
  }
  return name;
}

DeviceProcess::DeviceProcess(const QStringList& arguments, int count) {
  process_.start(CORVANE_DEVSIM_BINARY, arguments);
  // Each wait gets its own 10 s, and ends early when the process exits.
  while (static_cast<int>(paths_.size()) < count && process_.waitForReadyRead(10000))
    while (process_.canReadLine()) paths_.push_back(process_.readLine().trimmed().toStdString());
  // A device that never started still gives a path, which no flash opens.
  paths_.resize(std::max<std::size_t>(paths_.size(), 1));
}

DeviceProcess::~DeviceProcess() {
  // Asks it to end first; QProcess's destructor kills one still running after the wait.
  process_.terminate();
  process_.waitForFinished(10000);
}

}  // namespace corvane::bench
