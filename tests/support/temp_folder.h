#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::testing {

// A fresh folder under the system's temporary folder, removed with its contents.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // Writes bytes to a file in the folder and returns its path.
  std::string WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) const;

 private:
  std::string path_;
};

// Bytes that differ from block to block and from offset to offset.
std::vector<std::uint8_t> PatternBytes(std::size_t count, std::uint32_t seed = 1);
std::vector<std::uint8_t> ReadFileBytes(const std::string& path);

}  // namespace corvane::testing
