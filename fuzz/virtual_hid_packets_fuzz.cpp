// Fuzz target: what the virtual HID bus makes of the device's packets. The
// identity packet decodes only at its own length, and back to the same bytes;
// a channel over a socket pair turns each packet into one input report (a 0
// in front, the packet's whole length counted, never a byte past the
// caller's buffer), fails once the device has closed and nothing is left,
// and after a cancel reads nothing more. Input: operations, one byte each
// (see LLVMFuzzerTestOneInput), a send followed by its length and bytes.
// Every broken promise aborts.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <span>
#include <vector>

#include "hid/virtual_hid_bus.h"

namespace {

using namespace corvane;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMaxPacket = 100;
constexpr std::size_t kMaxReadBuffer = 40;
constexpr std::size_t kGuard = 16;
constexpr std::uint8_t kGuardByte = 0xA5;
// Packets waiting at most; far below what the socket buffers, so that every
// send goes through at once.
constexpr std::size_t kMaxQueued = 32;

void Require(bool kept, const char* promise) {
  if (kept) return;
  std::fprintf(stderr, "broken: %s\n", promise);
  std::abort();
}

void CheckIdentity(std::span<const std::uint8_t> bytes) {
  const std::optional<HidAttributes> decoded = DecodeVirtualIdentity(bytes);
  Require(decoded.has_value() == (bytes.size() == kVirtualIdentitySize), "only a 6-byte packet decodes");
  if (!decoded) return;
  const auto encoded = EncodeVirtualIdentity(*decoded);
  Require(std::equal(encoded.begin(), encoded.end(), bytes.begin(), bytes.end()),
          "an identity encodes back to its bytes");
}

class Harness {
 public:
  explicit Harness(HidAttributes identity) {
    int fds[2];
    Require(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) == 0, "a socket pair");
    channel_ = MakeVirtualChannel(fds[0], identity);
    device_ = fds[1];
    const std::optional<HidAttributes> attributes = channel_->Attributes();
    Require(attributes && attributes->vendorId == identity.vendorId && attributes->productId == identity.productId &&
                attributes->versionNumber == identity.versionNumber,
            "the channel tells the identity it was made with");
  }
  ~Harness() { CloseDevice(); }

  void Send(Bytes packet) {
    if (device_ < 0 || queued_.size() >= kMaxQueued) return;
    CheckIdentity(packet);
    const ssize_t sent = ::send(device_, packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    Require(sent == static_cast<ssize_t>(packet.size()), "the device's packet goes out");
    queued_.push_back(std::move(packet));
  }

  void CloseDevice() {
    if (device_ >= 0) ::close(device_);
    device_ = -1;
  }

  void Cancel() {
    channel_->Cancel();
    cancelled_ = true;
  }

  // False when the read would wait for a packet that never comes.
  bool CanRead() const { return cancelled_ || !queued_.empty() || device_ < 0; }

  void Read(std::size_t size) {
    Bytes buffer(kGuard + size + kGuard, kGuardByte);
    const HidReadResult result = channel_->Read(std::span(buffer).subspan(kGuard, size));
    Require(std::all_of(buffer.begin(), buffer.begin() + kGuard, [](std::uint8_t b) { return b == kGuardByte; }) &&
                std::all_of(buffer.end() - kGuard, buffer.end(), [](std::uint8_t b) { return b == kGuardByte; }),
            "a read writes only within the buffer it was given");
    if (cancelled_) {
      Require(result.outcome == HidReadResult::Outcome::Cancelled, "after a cancel every read is cancelled");
      return;
    }
    // Empty packets carry nothing a host could use; once the device has
    // closed, those left at the end of what it sent may read as its end.
    const bool onlyEmptyLeft =
        std::all_of(queued_.begin(), queued_.end(), [](const Bytes& packet) { return packet.empty(); });
    if (queued_.empty() || (device_ < 0 && onlyEmptyLeft && result.outcome == HidReadResult::Outcome::Failed)) {
      Require(result.outcome == HidReadResult::Outcome::Failed,
              "a read fails once the device has closed and nothing is left");
      queued_.clear();
      return;
    }
    const Bytes packet = std::move(queued_.front());
    queued_.pop_front();
    Require(result.outcome == HidReadResult::Outcome::Report, "each packet the device sent is read as a report");
    Require(result.count == packet.size() + 1, "the report's count is the packet's length + 1");
    const std::uint8_t* report = buffer.data() + kGuard;
    Require(report[0] == 0, "the report id byte is 0");
    const std::size_t copied = std::min(size - 1, packet.size());
    Require(std::equal(packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(copied), report + 1),
            "the report carries the packet's bytes");
  }

  // The device closes; what it had sent is still read, then reads fail.
  void Drain() {
    CloseDevice();
    while (!queued_.empty() && !cancelled_) Read(kHidReadSize);
    Read(kHidReadSize);
    Read(kHidReadSize);
  }

 private:
  static constexpr std::size_t kHidReadSize = 33;

  std::unique_ptr<HidChannel> channel_;
  int device_ = -1;
  std::deque<Bytes> queued_;
  bool cancelled_ = false;
};

}  // namespace

// Each operation byte: low two bits 0 or 1 a packet (the next byte its length
// modulo 101, then its bytes), 2 a read into a buffer of 1 + (byte >> 2) % 40
// bytes (skipped while it would wait for nothing), 3 the device closes, but
// the byte 3 alone cancels the channel.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckIdentity(std::span(data, size));
  const HidAttributes identity =
      size >= kVirtualIdentitySize ? *DecodeVirtualIdentity(std::span(data, kVirtualIdentitySize)) : HidAttributes{};
  Harness harness(identity);
  for (std::size_t at = 0; at < size;) {
    const std::uint8_t op = data[at++];
    switch (op & 0x03) {
      case 0:
      case 1: {
        const std::size_t length = at < size ? data[at++] % (kMaxPacket + 1) : 0;
        const std::size_t available = std::min(length, size - at);
        Bytes packet(data + at, data + at + available);
        packet.resize(length, static_cast<std::uint8_t>(length));
        at += available;
        harness.Send(std::move(packet));
        break;
      }
      case 2:
        if (harness.CanRead()) harness.Read(1 + (op >> 2) % kMaxReadBuffer);
        break;
      default:
        if (op == 3)
          harness.Cancel();
        else
          harness.CloseDevice();
        break;
    }
  }
  harness.Drain();
  return 0;
}
