/*
 * Puts into words where and how a host left the recording; SerialReplay passes QuietText's result
 * in as the received part.
 */
#include "tools/devsim/trace_replay.h"

namespace corvane::devsim {

// Empty `words` leave out their whole line; the text ends in a newline.
std::string DepartureText(const trace::ReplayStep& step, const std::string& expected, const std::string& received,
                          const std::string& detail, const std::string& words) {
  return "the host departed from the recording at event " + std::to_string(step.event) + " (line " +
         std::to_string(step.event + 1) + ")" + detail + (words.empty() ? "" : "\n  " + words) +
         "\n  expected: " + expected + "\n  received: " + received + "\n";
}

std::string QuietText() { return "nothing within " + std::to_string(kHostQuietLimit.count()) + " s"; }

}  // namespace corvane::devsim
