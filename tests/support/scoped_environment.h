/*
 * Changes environment variables for the length of a scope: Set saves a variable's former state and
 * the destructor puts it back.
 */
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace corvane::testing {

// Sets environment variables for one test and puts back what was there.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) Put(name, value);
  }
  void Set(const std::string& name, const std::optional<std::string>& value) {
    // Saved at the first Set alone, so a second Set of the same name cannot replace the original
    // with the first one's value.
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    Put(name, value);
  }

 private:
  static void Put(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      // No value means the variable is absent, which differs from an empty one.
      unsetenv(name.c_str());
    }
  }

  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace corvane::testing
