// corvane's start where there is no window to open: --help, no display named,
// a display that cannot be reached. Each says what the program needs and
// points to corvane-flash, instead of the toolkit's abort.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <string>

#include "base/version.h"
#include "ui/application.h"

namespace corvane::ui {
namespace {

// The shared ending of both failure messages, compared exactly down to the newline, so rewording
// it in the program means changing it here too.
const std::string kWhatToDo =
    "Start it in a desktop session, or flash from a shell or a script with corvane-flash (corvane-flash --help).\n";

TEST(ProgramStart, WithoutAWindowToOpenItSaysWhatItNeedsAndEndsCleanly) {
  const struct {
    const char* name;
    QStringList arguments;
    const char* display;  // nullptr: none named
    int exitCode;
    std::string out;
    // Only a prefix: text between it and kWhatToDo goes unchecked, and an empty prefix matches
    // anything, which is why exit code 0 gets its own check below.
    std::string errStart;
  } cases[] = {
      {"--help", {"--help"}, nullptr, 0, kProgramUsage, ""},
      {"--version, without a display", {"--version"}, nullptr, 0, VersionLine("corvane"), ""},
      {"no display named", {}, nullptr, 1, "",
       "corvane: the window needs a display (X11 or Wayland), and none is set (DISPLAY and WAYLAND_DISPLAY are "
       "empty).\n" + kWhatToDo},
      {"a display that is not there", {}, ":corvane-none", 1, "",
       "corvane: the window needs a display (X11 or Wayland), and none could be reached"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Cleared so that the desktop or the offscreen platform the tests themselves run under cannot
    // decide the outcome; the rest of the environment is kept.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) environment.remove(name);
    if (c.display) environment.insert("DISPLAY", c.display);
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(CORVANE_BINARY, c.arguments);
    // Also false when the program could not be started; the assertion then leaves the whole test,
    // skipping the remaining cases.
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "ended by a signal";
    EXPECT_EQ(program.exitCode(), c.exitCode);
    EXPECT_EQ(program.readAllStandardOutput().toStdString(), c.out);
    const std::string err = program.readAllStandardError().toStdString();
    // Searching backwards from position 0 can match only at index 0, so this is a starts-with
    // test.
    EXPECT_EQ(err.rfind(c.errStart, 0), 0u) << err;
    if (c.exitCode == 0) {
      EXPECT_EQ(err, "");
    } else {
      // Without this, a shorter text would make the unsigned subtraction below wrap and substr
      // throw.
      ASSERT_GE(err.size(), kWhatToDo.size());
      EXPECT_EQ(err.substr(err.size() - kWhatToDo.size()), kWhatToDo);
    }
  }
}

}  // namespace
}  // namespace corvane::ui
