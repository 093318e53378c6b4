#pragma once

#include <QProcess>
#include <QStringList>
#include <cstddef>
#include <string>
#include <vector>

namespace corvane::bench {

// A new file under /tmp of `size` bytes of one fixed pseudo-random sequence;
// its path. The caller removes it.
std::string MakeImage(std::size_t size);

// corvane-devsim with `arguments` in its own process, for as long as this
// lives; the device paths it prints, one a line, `count` of them.
class DeviceProcess {
 public:
  explicit DeviceProcess(const QStringList& arguments, int count = 1);
  ~DeviceProcess();
  const std::string& Path() const { return paths_.front(); }
  const std::vector<std::string>& Paths() const { return paths_; }

 private:
  QProcess process_;
  std::vector<std::string> paths_;
};

}  // namespace corvane::bench
