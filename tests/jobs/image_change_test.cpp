// An image file that is not what the device was told about: a FIFO, a file
// cut short or rewritten while its blocks go out. The device must never get
// blocks of another file than the one whose size it was sent, and nothing may
// wait without end on the file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <array>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>

#include "jobs/image_file.h"
#include "jobs/log_text.h"
#include "jobs/serial_job.h"
#include "tests/jobs/serial_job_fixture.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;
namespace lt = log_text;

TEST(ImageFile, AFifoIsRefusedWithoutWaitingForAWriter) {
  TempFolder folder;
  const std::string fifo = folder.File("image.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ImageFile image;
  auto open = std::async(std::launch::async, [&] { return image.Open(fifo); });
  ASSERT_EQ(open.wait_for(5s), std::future_status::ready) << "the open waits for a writer";
  const Outcome<> opened = open.get();
  ASSERT_FALSE(opened);
  EXPECT_FALSE(image.IsOpen());
  EXPECT_EQ(opened.failure(), "\"" + fifo + "\" is not a regular file: choose the image file itself");
}

TEST(ImageFile, ABlockOfAFileThatChangedAfterItWasMeasuredIsNotRead) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> change;
  };
  const Case cases[] = {
      {"cut short", [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 300), 0); }},
      {"grown", [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 2000), 0); }},
      {"rewritten in place",
       [](const std::string& path) {
         const timespec later[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 60, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string path = folder.WriteFile("image.bin", PatternBytes(1000));
    ImageFile image;
    ASSERT_TRUE(image.Open(path));
    image.Measure();
    std::array<std::uint8_t, kBlockSize> block{};
    ASSERT_TRUE(image.ReadNextBlock(block));
    c.change(path);
    const Result<std::size_t> read = image.ReadNextBlock(block);
    ASSERT_FALSE(read);
    EXPECT_NE(read.failure().find("changed while it was being sent"), std::string::npos) << read.failure();
  }
}

// The serial job with a file cut short after its second block went out.
class SerialImageChange : public SerialJobFixture {};

TEST_F(SerialImageChange, AFileCutShortWhileItIsSentEndsTheJob) {
  StartDevice();
  const std::string path = folder.WriteFile("app.bin", PatternBytes(48 * kBlockSize));
  class CuttingHost : public RecordingHost {
   public:
    using RecordingHost::RecordingHost;

   protected:
    void OnEvent(const JobEvent& event) override {
      if (event.type == JobEvent::Type::ProgressPos && event.value == 2) {
        EXPECT_EQ(::truncate(Request(JobKind::Application).imagePath.c_str(), kBlockSize), 0);
      }
    }
  } host(path, device->SlavePath(), "115200");
  EXPECT_FALSE(SerialJob(host.Request(JobKind::Application), link, host.Events(), fastSleep).Run());
  EXPECT_EQ(host.Lines(), (Lines{"Bios Version: VX300 APP 1.1.1\r\n", lt::kUpdating, lt::kUpdatingAbort}));
  EXPECT_TRUE(device->LastImage().empty()) << "no image completed";
  EXPECT_EQ(host.ImageReadEvent().sha256, "") << "the job told of an image it had not read whole";
}

// The file rewritten after the job has started but before it measures it:
// the device gets the new bytes, and the job says it sent those, not what
// the file held when the job began.
TEST_F(SerialImageChange, TheImageReadIsTheBytesTheDeviceWasSent) {
  StartDevice();
  const std::string path = folder.WriteFile("app.bin", PatternBytes(3 * kBlockSize + 10, 1));
  const Bytes rewritten = PatternBytes(3 * kBlockSize + 10, 2);
  class RewritingHost : public RecordingHost {
   public:
    RewritingHost(const std::string& path, const std::string& port, Bytes bytes)
        : RecordingHost(path, port, "115200"), path_(path), bytes_(std::move(bytes)) {}

   protected:
    // The version line comes before the size word.
    void OnEvent(const JobEvent& event) override {
      if (event.type == JobEvent::Type::Log && event.text.rfind("Bios Version", 0) == 0) {
        std::ofstream file(path_, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
      }
    }

   private:
    const std::string path_;
    const Bytes bytes_;
  } host(path, device->SlavePath(), rewritten);
  ASSERT_TRUE(SerialJob(host.Request(JobKind::Application), link, host.Events(), fastSleep).Run()) << host.Log();
  const Bytes received = device->LastImage();
  ASSERT_GE(received.size(), rewritten.size());
  EXPECT_EQ(Bytes(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(rewritten.size())), rewritten);
  const QByteArray sent(reinterpret_cast<const char*>(rewritten.data()), static_cast<qsizetype>(rewritten.size()));
  EXPECT_EQ(host.ImageReadEvent().size, rewritten.size());
  EXPECT_EQ(host.ImageReadEvent().sha256,
            QCryptographicHash::hash(sent, QCryptographicHash::Sha256).toHex().toStdString());
}

TEST_F(SerialImageChange, AFifoEndsTheJobAtOnce) {
  StartDevice();
  const std::string fifo = folder.File("boot.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto host = Host(fifo);
  auto job = std::async(std::launch::async,
                        [&] { SerialJob(host->Request(JobKind::BootLoader), link, host->Events(), fastSleep).Run(); });
  ASSERT_EQ(job.wait_for(5s), std::future_status::ready) << "the job waits on the FIFO";
  EXPECT_EQ(host->Lines(), (Lines{lt::kCantOpenBootLoaderFile}));
  EXPECT_TRUE(device->WireFromHostBytes().empty());
}

}  // namespace
}  // namespace corvane::testing
