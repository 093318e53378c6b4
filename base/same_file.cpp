/*
 * Asks the filesystem without throwing: a failed lookup counts as not the same.
 */
#include "base/same_file.h"

#include <filesystem>

namespace corvane {

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

}  // namespace corvane
