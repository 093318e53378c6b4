// The files the program writes for the user: never a FIFO or a device (and
// never waiting on one), never through another account's link, and a report
// whose lock another program holds never holds up the thread that writes it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "base/output_file.h"
#include "base/output_file_for.h"
#include "base/same_file.h"
#include "report/report_record.h"
#include "report/report_writer.h"
#include "tests/support/temp_folder.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

std::string Contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A link `link` to `target` that the account OpenOutputFileFor is asked for
// does not own, nor root: as root, one made over to another account; else
// this account's own, asked for as another's.
uid_t ForeignLink(const std::string& target, const std::string& link) {
  EXPECT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  if (::geteuid() != 0) return ::geteuid() + 1;
  EXPECT_EQ(::lchown(link.c_str(), 54321, 54321), 0);
  return 0;
}

TEST(OutputFile, OnlyARegularFileIsWrittenAndNothingWaitsOnAFifo) {
  TempFolder folder;
  const std::string fifo = folder.File("out.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* name;
    std::string path;
    std::string problem;
  } cases[] = {
      {"a FIFO no one reads", fifo, "not a regular file"},
      {"a device", "/dev/null", "not a regular file"},
      {"a folder", folder.Path(), "Is a directory"},
      {"a missing folder", folder.File("missing/out"), "No such file or directory"},
  };
  for (const auto& c : cases) {
    for (const OutputMode mode : {OutputMode::Append, OutputMode::Replace}) {
      SCOPED_TRACE(c.name);
      auto open = std::async(std::launch::async, [&] {
        const Result<int> opened = OpenOutputFile(c.path, mode);
        if (opened) ::close(opened.value());
        return opened;
      });
      ASSERT_EQ(open.wait_for(10s), std::future_status::ready) << "the open waits";
      const Result<int> opened = open.get();
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.failure(), c.problem);
    }
  }
  // A FIFO with a reader opens, and is still refused.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const Result<int> opened = OpenOutputFile(fifo, OutputMode::Append);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.failure(), "not a regular file");
  ::close(reader);
}

TEST(OutputFile, AppendKeepsReplaceEmptiesAndALinkIsFollowedOnlyWhenTheAccountOrRootOwnsIt) {
  TempFolder folder;
  const std::string target = folder.WriteFile("target", {'o', 'l', 'd'});
  const auto write = [](const Result<int>& opened, const char* text) {
    ASSERT_TRUE(opened) << opened.failure();
    const int fd = opened.value();
    ASSERT_EQ(::write(fd, text, std::strlen(text)), static_cast<ssize_t>(std::strlen(text)));
    ::close(fd);
  };
  write(OpenOutputFile(target, OutputMode::Append), "+");
  EXPECT_EQ(Contents(target), "old+");
  const std::string fresh = folder.File("fresh");
  write(OpenOutputFile(fresh, OutputMode::Append), "new");
  EXPECT_EQ(Contents(fresh), "new");
  EXPECT_EQ(std::filesystem::status(fresh).permissions() & std::filesystem::perms::group_write,
            std::filesystem::perms::none);

  // The account's own link is the user's choice.
  const std::string own = folder.File("own-link");
  ASSERT_EQ(::symlink(target.c_str(), own.c_str()), 0);
  write(OpenOutputFileFor(own, OutputMode::Append, ::geteuid()), "!");
  EXPECT_EQ(Contents(target), "old+!");

  // Another's is not followed, in either mode, and the file it points at is
  // left as it was.
  const std::string foreign = folder.File("foreign-link");
  const uid_t account = ForeignLink(target, foreign);
  for (const OutputMode mode : {OutputMode::Append, OutputMode::Replace}) {
    const Result<int> opened = OpenOutputFileFor(foreign, mode, account);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.failure(), "a symbolic link owned by another account");
  }
  EXPECT_EQ(Contents(target), "old+!");

  write(OpenOutputFile(target, OutputMode::Replace), "x");
  EXPECT_EQ(Contents(target), "x");
}

TEST(SameFile, ComparesTheFileNotTheSpelling) {
  TempFolder folder;
  const std::string image = folder.WriteFile("image.bin", {1, 2, 3});
  const std::string other = folder.WriteFile("other.bin", {1, 2, 3});
  const std::string hardLink = folder.File("hard.bin");
  ASSERT_EQ(::link(image.c_str(), hardLink.c_str()), 0);
  const struct {
    std::string a, b;
    bool same;
  } cases[] = {
      {image, image, true},
      {image, folder.Path() + "/./image.bin", true},
      {image, hardLink, true},
      {image, other, false},
      {image, folder.File("missing"), false},
      {folder.File("missing"), folder.File("missing"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(SameFile(c.a, c.b), c.same) << c.a << " " << c.b;
}

// Runs the event loop until `done` or, as a guard against a hang only, a minute.
template <typename Done>
bool RunEventsUntil(Done done) {
  QElapsedTimer guard;
  guard.start();
  while (!done() && guard.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

TEST(ReportWriter, ARecordWaitsForTheLockWithoutBlockingAndIsGivenUpAtItsBound) {
  TempFolder folder;
  const std::string path = folder.File("line.jsonl");
  report::ReportFile file;
  std::string error;
  ASSERT_TRUE(file.Open(path, error)) << error;
  // Another program's hold: a lock on a description of its own.
  const int holder = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);

  struct Outcome {
    bool called = false;
    bool written = false;
    std::string error;
  };
  report::ReportWriter writer(file, 300ms);
  Outcome first, second;
  const auto into = [](Outcome& outcome) {
    return [&outcome](bool written, const std::string& lost) { outcome = {true, written, lost}; };
  };
  writer.Add("first\n", into(first));
  EXPECT_FALSE(first.called) << "the record did not wait";
  EXPECT_FALSE(writer.Idle());
  ASSERT_TRUE(RunEventsUntil([&] { return writer.Idle(); }));
  EXPECT_TRUE(first.called);
  EXPECT_FALSE(first.written);
  EXPECT_EQ(first.error, "the report " + path + " did not take a record: another program held its lock for 300 ms");
  EXPECT_EQ(Contents(path), "");

  // Let go while records wait: they go in, in order.
  writer.Add("second\n", into(second));
  Outcome third;
  writer.Add("third\n", into(third));
  ASSERT_EQ(::flock(holder, LOCK_UN), 0);
  ASSERT_TRUE(RunEventsUntil([&] { return writer.Idle(); }));
  EXPECT_TRUE(second.written && third.written) << second.error << third.error;
  EXPECT_EQ(Contents(path), "second\nthird\n");

  // A stopped run gives up at once what waits, and what comes after.
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  report::ReportWriter patient(file, 600s);
  Outcome waiting, late;
  patient.Add("waiting\n", into(waiting));
  EXPECT_FALSE(waiting.called);
  patient.Stop();
  EXPECT_TRUE(waiting.called);
  EXPECT_FALSE(waiting.written);
  EXPECT_NE(waiting.error.find("when the run was stopped"), std::string::npos) << waiting.error;
  patient.Add("late\n", into(late));
  EXPECT_TRUE(late.called && !late.written);
  EXPECT_TRUE(patient.Idle());
  ASSERT_EQ(::flock(holder, LOCK_UN), 0);
  Outcome free;
  patient.Add("free\n", into(free));  // with the lock free, the one try is enough
  EXPECT_TRUE(free.written) << free.error;
  EXPECT_EQ(Contents(path), "second\nthird\nfree\n");
  ::close(holder);
}

}  // namespace
}  // namespace corvane::testing
