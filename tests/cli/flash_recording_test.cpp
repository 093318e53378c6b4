// corvane-flash --record: the trace's header names the device the run goes
// to, the image's size and SHA-256 as the file is when the recording begins,
// and the wall-clock start; what it cannot know it leaves out.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>

#include "cli/flash_recording.h"
#include "tests/support/temp_folder.h"
#include "trace/trace_file.h"

namespace corvane::testing {
namespace {

// Records runs in which no data passes and reads each trace back to see what its header says. Four
// job requests, two of them copies of the others with one field changed, go through Start, Finish
// and ReadTrace in turn, each with a recorder of its own. The expected hash is worked out here
// from the bytes in memory, as lower-case hex, so it does not rest on how the recorder reads the
// file.
std::string Sha256Of(const std::vector<std::uint8_t>& bytes) {
  return QCryptographicHash::hash(QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<qsizetype>(bytes.size())),
                                  QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

TEST(FlashRecording, TheHeaderNamesTheDeviceTheImageAndTheStart) {
  TempFolder folder;
  const std::vector<std::uint8_t> bytes = PatternBytes(700, 3);
  const std::string image = folder.WriteFile("image.bin", bytes);
  const std::string missing = folder.File("no-such-image.bin");
  JobRequest serial;
  serial.imagePath = image;
  serial.portName = "COM1";
  serial.portDevice = "/dev/ttyUSB0";
  serial.baudRate = 115200;
  JobRequest named;
  named.link = LinkKind::Usb;
  named.imagePath = image;
  named.usbDevicePath = "/dev/hidraw3";
  JobRequest firstThatMatches = named;
  firstThatMatches.usbDevicePath.clear();
  JobRequest noImage = serial;
  noImage.imagePath = missing;
  const struct {
    const char* name;
    JobRequest request;
    std::string device;
    bool imageRead;
  } cases[] = {
      {"serial: the port's device", serial, "/dev/ttyUSB0", true},
      {"USB, a device named", named, "/dev/hidraw3", true},
      {"USB, the first that matches: none known yet", firstThatMatches, "", true},
      {"an image that cannot be read", noImage, "/dev/ttyUSB0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each pass reuses this name, so from the second on the recording starts over an earlier
    // trace, and the header read back must still be the new run's.
    const std::string path = folder.File("run.trace");
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
    cli::FlashRecording recording;
    // Start has to succeed for the unreadable image too: a missing file only leaves its size and
    // hash out of the header.
    ASSERT_TRUE(recording.Start(path, c.request).ok());
    ASSERT_TRUE(recording.Finish().ok());
    trace::Trace read;
    std::string error;
    ASSERT_TRUE(trace::ReadTrace(path, read, error)) << error;
    EXPECT_EQ(read.header.device, c.device);
    EXPECT_EQ(read.header.imageSize.has_value(), c.imageRead);
    if (c.imageRead) {
      // An empty optional never equals a number, so this compares without unwrapping.
      EXPECT_EQ(read.header.imageSize, bytes.size());
      EXPECT_EQ(read.header.imageSha256, Sha256Of(bytes));
    } else {
      EXPECT_EQ(read.header.imageSha256, "");
    }
    const QDateTime start = QDateTime::fromString(QString::fromStdString(read.header.start), Qt::ISODateWithMs);
    ASSERT_TRUE(start.isValid()) << read.header.start;
    EXPECT_LE(before, start);
    EXPECT_LE(start, QDateTime::currentDateTime());
  }
}

}  // namespace
}  // namespace corvane::testing
