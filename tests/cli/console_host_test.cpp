// The console host's words beside the log: what each verbosity lets through,
// and the progress line's figures.
#include "cli/console_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "jobs/log_text.h"
#include "tests/support/raw_pty.h"

namespace corvane::cli {
namespace {

using Verbosity = ConsoleHost::Verbosity;

// Everything written to a file (not a terminal: no progress line).
std::string Contents(std::FILE* file) {
  // Reading may not directly follow writing on one stream, so the flush and rewind between them
  // are needed; the rewind also makes the text start at its first byte.
  std::fflush(file);
  std::rewind(file);
  std::string text;
  // `c` stays an int until EOF is ruled out, because a char could not tell EOF from a real byte
  // 0xFF.
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  return text;
}

// The same seven events go to a fresh host in each case, so a difference in standard error can
// come from the verbosity alone. Diagnosis and Waiting appear at Verbose only, Warning and Reason
// from Normal upward, and WaitOver and Finished print no words at any level.
TEST(ConsoleHost, EachVerbosityLetsThroughItsOwnWordsAndTheLogStaysExact) {
  const std::vector<JobEvent> events = {
      JobEvent::Diagnosis("answer 'X' (0x58) to '1', expected '2' (0x32)"),
      JobEvent::Warning("the image file \"a.bin\" is empty"),
      JobEvent::Waiting("no answer to block 2, sending it again (2 of 10)", 2100),
      JobEvent::WaitOver(),
      JobEvent::Log(log_text::kUpdatingAbort),
      JobEvent::Reason("the device did not greet back: check the cable", JobFailure::NoAnswer),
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
      // The inner block ends the host before the files are read and closed, so the checks also
      // cover whatever its destructor may write.
      ConsoleHost host(out, err);
      host.SetVerbosity(c.verbosity);
      for (const JobEvent& event : events) host.OnJobEvent(event);
      EXPECT_TRUE(host.Finished());
      EXPECT_FALSE(host.Succeeded());
    }
    // This expected text does not depend on the case: even Quiet must pass the log on unchanged.
    EXPECT_EQ(Contents(out), log_text::kUpdatingAbort);
    EXPECT_EQ(Contents(err), c.err);
    std::fclose(out);
    std::fclose(err);
  }
}

// The job's phase comes from its own event, which shows nothing: a device
// that sends the line's words in its version text starts no phase.
TEST(ConsoleHost, TheUpdatingPhaseComesFromItsEventNotFromTheLogsWords) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ASSERT_TRUE(out && err);
  {
    ConsoleHost host(out, err);
    host.SetVerbosity(Verbosity::Verbose);
    // Words alone reach standard output and leave the flag false; the Updating event then sets it
    // and adds nothing to either file, although Verbose lets the most through.
    host.OnJobEvent(JobEvent::Log(log_text::kUpdating));
    EXPECT_FALSE(host.UpdatingStarted());
    host.OnJobEvent(JobEvent::Updating());
    EXPECT_TRUE(host.UpdatingStarted());
  }
  EXPECT_EQ(Contents(out), log_text::kUpdating);
  EXPECT_EQ(Contents(err), "");
  std::fclose(out);
  std::fclose(err);
}

// Several targets on one console: each log text is one whole line with its
// target's name in front (a text the log box cuts at a zero byte too), and
// each notice names its target.
TEST(ConsoleHost, SeveralTargetsEachLineCarriesItsTargetsName) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ASSERT_TRUE(out && err);
  {
    // Both hosts share this board, and the last constructor argument is the host's row in it, so
    // the indexes 0 and 1 must match the order of the names here.
    ProgressBoard board(err, {"COM3", "/dev/hidraw2"});
    ConsoleHost first(out, err, "COM3", board, 0);
    ConsoleHost second(out, err, "/dev/hidraw2", board, 1);
    // The explicit length keeps the zero byte and what follows: 14 characters of label, AB, the
    // zero, CD and the line end make 21. The output stops at AB yet still ends in a line break, so
    // the next target's text starts on its own line.
    first.OnJobEvent(JobEvent::Log(std::string("Bios Version: AB\0CD\r\n", 21)));
    second.OnJobEvent(JobEvent::Log(log_text::kUpdating));
    second.OnJobEvent(JobEvent::Reason("the device did not answer", JobFailure::NoAnswer));
    first.OnJobEvent(JobEvent::Log(log_text::kUpdateSuccess));
    first.OnJobEvent(JobEvent::Finished(true));
    EXPECT_TRUE(first.Succeeded());
    // A Reason does not finish a job; the second host has had no Finished event, and the first
    // host's does not count for it.
    EXPECT_FALSE(second.Finished());
  }
  EXPECT_EQ(Contents(out), std::string("[COM3] Bios Version: AB\r\n") + "[/dev/hidraw2] " + log_text::kUpdating +
                               "[COM3] " + log_text::kUpdateSuccess);
  EXPECT_EQ(Contents(err), "corvane-flash: [/dev/hidraw2] the device did not answer\n");
  std::fclose(out);
  std::fclose(err);
}

// On a terminal the rows are one block, redrawn in place: the cursor goes
// back up over every row it drew before writing them again.
TEST(ProgressBoard, RedrawsEveryRowInPlace) {
  testing::RawPty terminal;
  std::FILE* stream = std::fopen(terminal.SlavePath().c_str(), "w");
  ASSERT_NE(stream, nullptr);
  ProgressBoard board(stream, {"A", "B"});
  ASSERT_TRUE(board.Live());
  board.Show(0, "x");
  board.Show(1, "y");
  board.Clear();
  std::fclose(stream);
  // The first Show leaves the cursor on row B. The second clears that row, goes up one, clears row
  // A and writes both again; Clear sends the same erasing bytes and writes nothing after them.
  // With two rows there is one step up, not two.
  const std::string expected = std::string("[A] x\n[B] ") + "\r\033[K\033[A\033[K" + "[A] x\n[B] y" +
                               "\r\033[K\033[A\033[K";
  const auto shown = terminal.Receive(expected.size(), 2000);
  EXPECT_EQ(std::string(shown.begin(), shown.end()), expected);
}

// Block 6 on its way means five are through. Five in 1 s leaves 35 of 40 to go, which takes 7 s,
// hence 0:07; with block 1 on its way there is nothing to measure yet, so dashes stand in.
TEST(ProgressLine, ShowsRateAndTimeLeftOnceABlockIsThroughAndWhatAStalledJobWaitsFor) {
  const std::string bar6of40 = "[####..........................] ";
  const struct {
    const char* name;
    // The values are, in order, the block on its way, the blocks in all, the seconds spent, the
    // wait's text, the seconds stalled and the terminal's width.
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
  // The widths sit close to the limits: without the bar the long stalled line has 97 characters
  // and fits 100, without the figures it has 74 and fits 80, and at width 40 it is cut to 39,
  // leaving the last column free.
  for (const auto& c : cases) EXPECT_EQ(ProgressLine(c.figures), c.line) << c.name;
}

}  // namespace
}  // namespace corvane::cli
