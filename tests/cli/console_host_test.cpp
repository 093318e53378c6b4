// The console host's words beside the log: what each verbosity lets through,
// and the progress line's figures.
#include "cli/console_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "jobs/log_text.h"

namespace corvane::cli {
namespace {

using Verbosity = ConsoleHost::Verbosity;

// Everything written to a file (not a terminal: no progress line).
std::string Contents(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  return text;
}

TEST(ConsoleHost, EachVerbosityLetsThroughItsOwnWordsAndTheLogStaysExact) {
  const std::vector<JobEvent> events = {
      JobEvent::Diagnosis("answer 'X' (0x58) to '1', expected '2' (0x32)"),
      JobEvent::Warning("the image file \"a.bin\" is empty"),
      JobEvent::Waiting("no answer to block 2, sending it again (2 of 10)", 2100),
      JobEvent::WaitOver(),
      JobEvent::Log(log_text::kUpdatingAbort),
      JobEvent::Reason("the device did not greet back: check the cable"),
      JobEvent::Finished(false),
  };
  const struct {
    Verbosity verbosity;
    std::string err;
  } cases[] = {
      {Verbosity::Quiet, ""},
      {Verbosity::Normal,
       "corvane-flash: warning: the image file \"a.bin\" is empty\n"
       "corvane-flash: the device did not greet back: check the cable\n"},
      {Verbosity::Verbose,
       "corvane-flash: answer 'X' (0x58) to '1', expected '2' (0x32)\n"
       "corvane-flash: warning: the image file \"a.bin\" is empty\n"
       "corvane-flash: no answer to block 2, sending it again (2 of 10)\n"
       "corvane-flash: the device did not greet back: check the cable\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.verbosity));
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out && err);
    {
      ConsoleHost host(out, err);
      host.SetVerbosity(c.verbosity);
      for (const JobEvent& event : events) host.OnJobEvent(event);
      EXPECT_TRUE(host.Finished());
      EXPECT_FALSE(host.Succeeded());
    }
    EXPECT_EQ(Contents(out), log_text::kUpdatingAbort);
    EXPECT_EQ(Contents(err), c.err);
    std::fclose(out);
    std::fclose(err);
  }
}

TEST(ProgressLine, ShowsRateAndTimeLeftOnceABlockIsThroughAndWhatAStalledJobWaitsFor) {
  const std::string bar6of40 = "[####..........................] ";
  const struct {
    const char* name;
    ProgressFigures figures;
    std::string line;
  } cases[] = {
      {"first block on its way: no rate yet", {1, 40, 0.5, "", 0, 120},
       "[..............................] 1/40 blocks  - kB/s  -:-- left"},
      {"five blocks through in 1 s", {6, 40, 1.0, "", 0, 120}, bar6of40 + "6/40 blocks  1.3 kB/s  0:07 left"},
      {"stalled: the wait replaces the time left",
       {6, 40, 1.0, "no answer to block 6, sending it again (3 of 10)", 5, 120},
       bar6of40 + "6/40 blocks  1.3 kB/s  stalled 5 s: no answer to block 6, sending it again (3 of 10)"},
      {"stalled before any block", {0, 0, 0, "no answer to the greeting yet; waiting up to 30 s", 3, 120},
       "stalled 3 s: no answer to the greeting yet; waiting up to 30 s"},
      {"too wide for the terminal: the bar goes first",
       {6, 40, 1.0, "the device went away; waiting up to 30 s for it to come back", 12, 100},
       "6/40 blocks  1.3 kB/s  stalled 12 s: the device went away; waiting up to 30 s for it to come back"},
      {"then the figures beside the wait",
       {6, 40, 1.0, "the device went away; waiting up to 30 s for it to come back", 12, 80},
       "stalled 12 s: the device went away; waiting up to 30 s for it to come back"},
      {"and then the end of the line",
       {6, 40, 1.0, "the device went away; waiting up to 30 s for it to come back", 12, 40},
       "stalled 12 s: the device went away; wai"},
      {"a narrow terminal without a wait keeps the figures", {6, 40, 1.0, "", 0, 50},
       "6/40 blocks  1.3 kB/s  0:07 left"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgressLine(c.figures), c.line) << c.name;
}

}  // namespace
}  // namespace corvane::cli
