/*
 * Builds the report and image bytes and the fake link that the HID tests share, and lets a test
 * wait for a condition while events for its own thread are still handled.
 */
#include "tests/hid/hid_test_support.h"

#include <QCoreApplication>
#include <QThread>


namespace corvane::testing {

std::vector<std::uint8_t> InputReport(char reply, std::uint8_t count, const std::string& text) {
  std::vector<std::uint8_t> report(kHidInputReportSize, 0);
  report[1] = static_cast<std::uint8_t>(reply);
  report[2] = count;
  for (std::size_t i = 0; i < text.size() && 3 + i < report.size(); ++i)
    report[3 + i] = static_cast<std::uint8_t>(text[i]);
  return report;
}

std::vector<std::uint8_t> SentBlocks(const std::vector<std::uint8_t>& file) {
  std::vector<std::uint8_t> sent, block(256, 0);
  for (std::size_t at = 0; at < file.size(); at += 256) {
    // Copies only what the file still has. A 300-byte file gives 512 bytes: the second block is
    // bytes 256..299 followed by bytes 44..255 of the first.
    std::copy(file.begin() + static_cast<std::ptrdiff_t>(at),
              file.begin() + static_cast<std::ptrdiff_t>(std::min(file.size(), at + 256)), block.begin());
    sent.insert(sent.end(), block.begin(), block.end());
  }
  return sent;
}

bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the deadline, so one that already holds succeeds even with a
  // zero limit.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

FakeLink::FakeLink() : bus(std::make_shared<testing::FakeHidBus>()), link(bus, kTargetDevice) {}

}  // namespace corvane::testing
