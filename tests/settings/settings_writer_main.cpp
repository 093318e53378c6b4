// A second program writing the settings store, for the tests of two programs
// at once. Usage: corvane-settings-writer TAG COUNT. Writes COUNT rounds to the
// settings key (which must exist) of the store that XDG_CONFIG_HOME selects:
// "<TAG>_<i>" = "<TAG> value <i>", "shared_text" = "<TAG> <i>" and
// "shared_number" = TAG's first letter << 16 | i, and reads "shared_text"
// back each round. Exits with the count of failed operations (0: all done).
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "settings/settings_key.h"
#include "settings/window_settings.h"

namespace {

// SQLite's own account of each error, so a failed round says why.
void LogSqliteError(void*, int code, const char* message) {
  std::fprintf(stderr, "sqlite %d: %s\n", code, message);
}

}  // namespace

int main(int argc, char** argv) {
  sqlite3_config(SQLITE_CONFIG_LOG, LogSqliteError, nullptr);
  using namespace corvane;
  if (argc != 3) return 100;
  const std::string tag = argv[1];
  const int count = std::atoi(argv[2]);
  const auto root = CurrentUserSettingsStore();

  int failures = 0;
  SettingsKey key;
  for (int i = 0; i < count; ++i) {
    // A fresh open now and then, so opening meets the other writer too.
    if (i % 10 == 0 && key.Open(*root, SettingsPath, key_access::kReadWrite) != SettingsStatus::Ok) {
      std::fprintf(stderr, "%s: open failed in round %d\n", tag.c_str(), i);
      ++failures;
      continue;
    }
    const std::string round = std::to_string(i);
    SettingsStatus status = key.WriteText(tag + "_" + round, tag + " value " + round);
    if (status == SettingsStatus::Ok) status = key.WriteText("shared_text", tag + " " + round);
    if (status == SettingsStatus::Ok)
      status = key.WriteDword("shared_number",
                              static_cast<std::uint32_t>(tag[0]) << 16 | static_cast<std::uint32_t>(i));
    const TextRead shared = key.ReadText("shared_text");
    if (status != SettingsStatus::Ok || shared.status != SettingsStatus::Ok || shared.text.empty()) {
      std::fprintf(stderr, "%s: round %d failed: write %d, read %d\n", tag.c_str(), i, static_cast<int>(status),
                   static_cast<int>(shared.status));
      ++failures;
    }
  }
  return failures > 99 ? 99 : failures;
}
