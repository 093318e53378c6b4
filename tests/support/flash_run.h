#pragma once

#include <QProcess>
#include <QStringList>
#include <chrono>

#include "tests/support/child_process.h"

namespace corvane::testing {

// corvane-flash (CORVANE_FLASH_BINARY, which the test program defines) with
// `arguments`, to its end.
inline FlashRun Flash(const QStringList& arguments, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  QProcess process;
  process.start(CORVANE_FLASH_BINARY, arguments);
  return FinishRun(process, limit);
}

}  // namespace corvane::testing
