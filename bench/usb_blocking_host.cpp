// The cheapest host the virtual HID bus allows, the yardstick of
// usb_exchange_cost_bench: one thread, one connection, and per exchange one
// blocking send and one blocking receive. It runs an application upgrade's
// exchanges (greeting, choice of image, size, every chunk), then listens as
// long as corvane-flash does at least for a surplus reply. Written C-style on
// purpose: no allocation, no threads, no events.
//
//   corvane-usb-blocking-host SOCKET IMAGE     exit 0 when the device took the image
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t kReportSize = 33;  // command and 32 payload bytes, no report id on this bus
constexpr std::size_t kChunkSize = 32;
constexpr std::size_t kBlockSize = 256;
constexpr int kQuietAfterLastAnswerMs = 100;  // corvane-flash's shortest

int Fail(const char* what) {
  std::fprintf(stderr, "corvane-usb-blocking-host: %s\n", what);
  return 1;
}

// Sends one report and returns the code of the first reply that is not a
// version report (which an application's greeting may bring first); -1 when
// the device is gone.
int Exchange(int fd, const std::uint8_t* report) {
  if (send(fd, report, kReportSize, MSG_NOSIGNAL) != static_cast<ssize_t>(kReportSize)) return -1;
  for (;;) {
    std::uint8_t reply[64];
    const ssize_t got = recv(fd, reply, sizeof reply, 0);
    if (got <= 0) return -1;
    if (reply[0] != '0') return reply[0];
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Fail("usage: corvane-usb-blocking-host SOCKET IMAGE");
  const int image = open(argv[2], O_RDONLY | O_CLOEXEC);
  if (image < 0) return Fail("cannot open the image");
  const off_t size = lseek(image, 0, SEEK_END);
  lseek(image, 0, SEEK_SET);
  const std::uint32_t blocks = static_cast<std::uint32_t>((size + kBlockSize - 1) / kBlockSize);

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(argv[1]) >= sizeof address.sun_path) return Fail("socket path too long");
  std::strcpy(address.sun_path, argv[1]);
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return Fail("cannot connect to the device");
  std::uint8_t identity[16];
  if (recv(fd, identity, sizeof identity, 0) != 6) return Fail("no identity from the device");

  std::uint8_t report[kReportSize] = {};
  report[0] = '1';
  if (Exchange(fd, report) != '2') return Fail("greeting not answered \"2\"");
  report[0] = 'B';
  if (Exchange(fd, report) != '6') return Fail("choice of image not answered \"6\"");
  report[0] = '6';
  const std::uint32_t value = blocks << 8;
  for (int i = 0; i < 4; ++i) report[1 + i] = static_cast<std::uint8_t>(value >> (8 * i));
  if (Exchange(fd, report) != '5') return Fail("size not answered \"5\"");

  report[0] = '5';
  for (std::uint32_t block = 0; block < blocks; ++block) {
    std::uint8_t data[kBlockSize] = {};
    if (read(image, data, sizeof data) < 0) return Fail("cannot read the image");
    for (std::size_t chunk = 0; chunk < kBlockSize / kChunkSize; ++chunk) {
      std::memcpy(report + 1, data + chunk * kChunkSize, kChunkSize);
      if (Exchange(fd, report) != '5') return Fail("chunk not answered \"5\"");
    }
  }
  pollfd quiet{fd, POLLIN, 0};
  if (poll(&quiet, 1, kQuietAfterLastAnswerMs) != 0) return Fail("a reply after the last chunk's answer");
  close(fd);
  close(image);
  return 0;
}
