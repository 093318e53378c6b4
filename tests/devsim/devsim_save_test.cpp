// corvane-devsim --save FILE: a folder that cannot hold FILE is refused at
// start, before any device is offered to a host.
#include <gtest/gtest.h>

#include <QProcess>
#include <filesystem>
#include <string>

#include "tests/support/temp_folder.h"

namespace corvane::testing {
namespace {

struct Outcome {
  bool ended;
  int exitCode;
  std::string out;
  std::string err;
};

// Runs the simulator; one that starts its device is stopped once it has
// printed the device's path.
Outcome RunSimulator(const QStringList& arguments) {
  QProcess process;
  process.start(CORVANE_DEVSIM_BINARY, arguments);
  const bool printed = process.waitForReadyRead(10000) && process.canReadLine();
  if (printed) process.terminate();
  process.waitForFinished(10000);
  const bool ended = process.state() == QProcess::NotRunning;
  return {ended && !printed, process.exitCode(), process.readAllStandardOutput().toStdString(),
          process.readAllStandardError().toStdString()};
}

TEST(DevsimSave, AFolderThatCannotHoldTheImageIsRefusedAtStart) {
  TempFolder folder;
  const std::string notAFolder = folder.WriteFile("plain-file", {1, 2, 3});
  const struct {
    const char* name;
    std::string save;
    std::string error;  // empty: the device starts
  } cases[] = {
      {"missing folder", folder.File("missing/x.bin"),
       "cannot save images to " + folder.File("missing/x.bin") + ": there is no folder " + folder.File("missing")},
      {"a file in place of the folder", notAFolder + "/x.bin",
       "cannot save images to " + notAFolder + "/x.bin: " + notAFolder + " is not a folder"},
      {"a folder that is there", folder.File("x.bin"), ""},
  };
  for (const auto& c : cases) {
    for (const QStringList& link :
         {QStringList{"serial", "--no-pace"}, QStringList{"usb", "--bus", QString::fromStdString(folder.File("bus"))},
          QStringList{"serial", "--count", "2"}}) {
      SCOPED_TRACE(std::string(c.name) + ", " + link.join(' ').toStdString());
      const Outcome outcome = RunSimulator(link + QStringList{"--save", QString::fromStdString(c.save)});
      if (c.error.empty()) {
        EXPECT_FALSE(outcome.ended) << outcome.err;
        EXPECT_FALSE(outcome.out.empty());
      } else {
        EXPECT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(outcome.err, "corvane-devsim: " + c.error + "\n");
        EXPECT_EQ(outcome.out, "") << "no device offered";
      }
    }
  }
}

}  // namespace
}  // namespace corvane::testing
