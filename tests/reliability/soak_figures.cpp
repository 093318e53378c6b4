/*
 * Formats a run's figures as a text report, one labelled row each, with the violations listed in
 * full below their count.
 */
#include "tests/reliability/soak_figures.h"

#include <iomanip>
#include <sstream>

namespace corvane::testing {

std::string FormatFigures(const SoakFigures& figures) {
  std::ostringstream text;
  const auto row = [&text](const char* label, const auto& value, const char* unit = "") {
    // setw holds for the next output only, so it pads the label and not the value. The longest
    // label has 31 characters, which leaves one space in the 32 columns.
    text << std::left << std::setw(32) << label << value << unit << "\n";
  };
  row("flashes done:", figures.flashes);
  row("faults injected:", figures.faultsInjected);
  row("images verified:", figures.imagesVerified);
  row("failed after undecidable fault:", figures.failedAfterUndecidableFault);
  row("failed as the fault demands:", figures.failedAsInjected);
  row("bytes flashed:", figures.bytesFlashed);
  row("longest job end after a fault:", figures.longestEndAfterFault.count(), " ms");
  row("longest job:", figures.longestJob.count(), " ms");
  row("violations:", figures.violations.size());
  for (const std::string& violation : figures.violations) text << "  " << violation << "\n";
  return text.str();
}

}  // namespace corvane::testing
