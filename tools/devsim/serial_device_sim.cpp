/*
 * Plays a device's boot loader at the master end of a pseudo-terminal. One thread reads the host's
 * bytes in Run and feeds them singly to HandleByte, a state machine that takes commands, a
 * four-byte size and CRC-checked blocks. Answers pass through Answer, which applies the step
 * faults, and then Reply, which paces and writes them. The state machine belongs to that thread
 * alone; options, wire records, counters and the finished image are shared with callers under
 * mutex_, and changed_ wakes those who wait.
 */
#include "tools/devsim/serial_device_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "serial/block_crc.h"
#include "serial/serial_protocol.h"
#include "tools/devsim/pseudo_terminal.h"

namespace corvane::devsim {

namespace {

constexpr std::size_t kFrameBytes = 258;
constexpr std::uint8_t kNak = 'N';
constexpr int kPollIntervalMs = 20;
// While no host holds the port the pty reports a hang-up at once; this pause
// keeps the device from spinning on it, and is far below a host's reopen time.
constexpr std::chrono::milliseconds kNoHostPause{2};

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Line timing must not drift by the scheduler's wake-up latency: sleep until
// shortly before, then yield until the moment.
constexpr std::int64_t kSpinBeforeNs = 500'000;

void SleepUntilNs(std::int64_t whenNs) {
  if (whenNs - NowNs() > kSpinBeforeNs)
    std::this_thread::sleep_until(
        std::chrono::steady_clock::time_point(std::chrono::nanoseconds(whenNs - kSpinBeforeNs)));
  while (NowNs() < whenNs) std::this_thread::yield();
}

std::optional<int> RateOfBaudCode(std::uint8_t code) {
  for (const RateCode& known : kBaudCodes)
    if (known.code == code) return known.rate;
  return std::nullopt;
}

}  // namespace

SerialDeviceSim::SerialDeviceSim(SerialDeviceOptions options) : options_(std::move(options)) {}

SerialDeviceSim::~SerialDeviceSim() { Stop(); }

// The slave is closed again because the master reports a hang-up only while no one holds the
// slave. The thread starts last, as it reads masterFd_ at once.
bool SerialDeviceSim::Start() {
  auto pty = OpenRawPseudoTerminal();
  if (!pty) return false;
  ::close(pty->slave);
  masterFd_ = pty->master;
  slavePath_ = pty->slavePath;
  thread_ = std::thread([this] { Run(); });
  return true;
}

// The join comes before the close, so the thread is done with the descriptor. A second call, as
// from the destructor, does nothing more. stop_ stays set, so a stopped object does not run again.
void SerialDeviceSim::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (masterFd_ >= 0) ::close(masterFd_);
  masterFd_ = -1;
}

void SerialDeviceSim::Run() {
  std::uint8_t chunk[4096];
  bool hostPresent = false;
  while (!stop_ && masterFd_ >= 0) {
    pollfd fd{masterFd_, POLLIN, 0};
    if (poll(&fd, 1, kPollIntervalMs) <= 0) continue;
    // Input is taken before the hang-up is looked at, so what a host wrote just before closing is
    // still handled.
    if (fd.revents & POLLIN) {
      const ssize_t got = ::read(masterFd_, chunk, sizeof chunk);
      if (got > 0) {
        hostPresent = true;
        const int rate = HostLineRate(masterFd_);
        // Ten bit times a byte: at 9600 baud 10'000'000'000 / 9600 = 1'041'666 ns, so a 258-byte
        // block takes about 269 ms. An unknown rate gives 0, no line time.
        const std::int64_t byteNs = rate > 0 ? 10'000'000'000LL / rate : 0;
        std::int64_t arrivalNs = std::max(lineFreeAtNs_, NowNs());
        for (ssize_t i = 0; i < got && masterFd_ >= 0; ++i) {
          arrivalNs += byteNs;
          byteArrivalNs_ = arrivalNs;
          HandleByte(chunk[i], rate);
        }
        lineFreeAtNs_ = arrivalNs;
        continue;
      }
    }
    if (fd.revents & (POLLHUP | POLLERR)) {
      // No host has the port open: the device goes back to its command state.
      if (hostPresent) {
        // Cleared so that one close counts once, though poll reports the hang-up again on later
        // rounds. The reset comes before the count, so a caller woken by WaitForHangUp finds the
        // device already in its command state.
        hostPresent = false;
        DropUnreadAnswers();
        ResetDevice();
        std::lock_guard lock(mutex_);
        ++hangUps_;
        changed_.notify_all();
      }
      std::this_thread::sleep_for(kNoHostPause);
    }
  }
}

void SerialDeviceSim::DropUnreadAnswers() {
  // What the device sent after the host closed its port is lost on a cable; a
  // pseudo-terminal would keep it for the next host to open the port.
  const int slave = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave < 0) return;
  tcflush(slave, TCIFLUSH);
  ::close(slave);
}

void SerialDeviceSim::ResetDevice() {
  phase_ = Phase::Command;
  listenRate_ = 9600;
  // Half a block left by the last host would otherwise become the start of the next host's size
  // word or block.
  collected_.clear();
  transferFrames_ = 0;
  refusals_.clear();
}

SerialDeviceOptions SerialDeviceSim::Options() const {
  std::lock_guard lock(mutex_);
  return options_;
}

void SerialDeviceSim::SetOptions(SerialDeviceOptions options) {
  std::lock_guard lock(mutex_);
  options_ = std::move(options);
  ++optionsGeneration_;
}

// The generation is read before the copy: if SetOptions comes in between, the newer options are
// filed under the older number and copied again next time. The other order could keep old ones. A
// later call may change what the returned reference shows.
const SerialDeviceOptions& SerialDeviceSim::CurrentOptions() {
  const int generation = optionsGeneration_.load();
  if (generation != deviceOptionsGeneration_) {
    deviceOptions_ = Options();
    deviceOptionsGeneration_ = generation;
  }
  return deviceOptions_;
}

void SerialDeviceSim::Reply(const std::vector<std::uint8_t>& bytes) {
  const SerialDeviceOptions& options = CurrentOptions();
  const int rate = HostLineRate(masterFd_);
  const std::int64_t byteNs = rate > 0 ? 10'000'000'000LL / rate : 0;
  // Recorded before the write, so a host that has its answer also finds it in WireToHost.
  if (options.recordWire) {
    std::lock_guard lock(mutex_);
    toHost_.insert(toHost_.end(), bytes.begin(), bytes.end());
  }
  if (options.paceAtLineRate && byteNs > 0) {
    // The reply starts when the byte that asked for it has fully arrived, and
    // is handed over once its last byte would have crossed the line: one wake-up
    // per reply keeps the pace even on a busy machine.
    SleepUntilNs(byteArrivalNs_ + byteNs * static_cast<std::int64_t>(bytes.size()));
  }
  if (!bytes.empty()) (void)!::write(masterFd_, bytes.data(), bytes.size());
}

// Matching faults apply in list order and add up: a Late and a Noise entry give a delayed answer
// behind noise. Vanish returns without an answer. The fault's frame number matters only at the
// Frame step.
void SerialDeviceSim::Answer(DeviceStep step, std::uint32_t frame, std::vector<std::uint8_t> bytes) {
  for (const StepFault& fault : CurrentOptions().stepFaults) {
    if (fault.step != step || (step == DeviceStep::Frame && fault.frame != 0 && fault.frame != frame))
      continue;
    NoteFault();
    switch (fault.kind) {
      case StepFault::Kind::Late:
        std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));
        // Pacing restarts from here; otherwise the delay would swallow the answer's line time.
        byteArrivalNs_ = NowNs();
        break;
      case StepFault::Kind::Noise:
        bytes.insert(bytes.begin(), fault.noise.begin(), fault.noise.end());
        break;
      case StepFault::Kind::Vanish: {
        ::close(masterFd_);
        // Ends both loops in Run and keeps Stop from closing the descriptor again.
        masterFd_ = -1;
        std::lock_guard lock(mutex_);
        vanished_ = true;
        changed_.notify_all();
        return;
      }
    }
  }
  Reply(bytes);
}

// An empty outer optional means the normal byte. An empty inner one means silence, which skips
// Answer and with it the step faults; a value replaces the byte and still passes through them.
void SerialDeviceSim::AnswerWith(DeviceStep step, const ReplyOverride& override, std::uint8_t normal) {
  if (!override) {
    Answer(step, 0, {normal});
    return;
  }
  NoteFault();
  if (*override) Answer(step, 0, {**override});
}

void SerialDeviceSim::NoteFault() {
  std::lock_guard lock(mutex_);
  ++injected_.count;
  injected_.lastAtNs = NowNs();
}

InjectedFaults SerialDeviceSim::Injected() const {
  std::lock_guard lock(mutex_);
  return injected_;
}

bool SerialDeviceSim::Vanished() const {
  std::lock_guard lock(mutex_);
  return vanished_;
}

void SerialDeviceSim::HandleByte(std::uint8_t byte, int hostRate) {
  const SerialDeviceOptions& options = CurrentOptions();
  if (options.recordWire) {
    std::lock_guard lock(mutex_);
    fromHost_.push_back({byte, hostRate, NowNs()});
  }
  if (phase_ == Phase::Silent) return;
  // At another rate than the device listens at, the byte is only noise.
  if (options.checkLineRate && hostRate != listenRate_) return;

  switch (phase_) {
    case Phase::AfterHello:
      phase_ = Phase::Command;
      // A rate code gets no answer, and with checkLineRate on the next byte must already come at
      // the new rate. Another byte is taken as a command.
      if (const auto rate = RateOfBaudCode(byte)) {
        listenRate_ = *rate;
        return;
      }
      [[fallthrough]];
    case Phase::Command:
      if (byte == '0') {
        Answer(DeviceStep::VersionRequest, 0, {options.bootLoaderVersion.begin(), options.bootLoaderVersion.end()});
      } else if (byte == '1') {
        AnswerWith(DeviceStep::Hello, options.replyToHello, '2');
        phase_ = Phase::AfterHello;
      } else if (byte == '9' || byte == '8') {
        if (byte == '8' && !options.replyToEcho) {
          std::vector<std::uint8_t> reply = {byte};
          reply.insert(reply.end(), options.applicationVersion.begin(), options.applicationVersion.end());
          Answer(DeviceStep::RateCheck, 0, reply);
        } else {
          AnswerWith(DeviceStep::RateCheck, options.replyToEcho, byte);
        }
        phase_ = Phase::SizeWord;
        collected_.clear();
      }
      return;
    case Phase::SizeWord: {
      collected_.push_back(byte);
      if (collected_.size() < 4) return;
      // Low byte first: BC 02 00 00 is 188 + 2 * 256 = 700. The cast keeps the top byte from being
      // shifted into the sign of an int.
      const std::uint32_t size = collected_[0] | collected_[1] << 8 | collected_[2] << 16 |
                                 static_cast<std::uint32_t>(collected_[3]) << 24;
      collected_.clear();
      // Worked out before the answer, since answering may refresh the options read here.
      const bool accepted = !options.replyToSize || *options.replyToSize == std::optional<std::uint8_t>('7');
      AnswerWith(DeviceStep::SizeWord, options.replyToSize, '7');
      if (!accepted) {
        phase_ = Phase::Command;
        return;
      }
      // Rounds up without the overflow that adding 255 first could cause: 700 gives 2 + 1 = 3
      // blocks and so a 768-byte image. A size of 0 completes at once with an empty one.
      framesExpected_ = size / 256 + (size % 256 != 0);
      image_.clear();
      transferFrames_ = 0;
      refusals_.clear();
      phase_ = Phase::Frames;
      if (framesExpected_ == 0) CompleteImage(options);
      return;
    }
    case Phase::Frames: {
      collected_.push_back(byte);
      if (collected_.size() < kFrameBytes) return;
      // Numbers rise only on acceptance, so a refused block keeps its number when sent again.
      const std::uint32_t frame = transferFrames_ + 1;
      const std::uint16_t crc = BlockCrc(std::span(collected_.data(), 256));
      const bool crcGood = collected_[256] == (crc & 0xFF) && collected_[257] == (crc >> 8);
      // With naksPerFrame 2 a listed block is refused twice and taken on its third send. A send
      // refused for its CRC uses up one of these too.
      const bool refuse = options.nakFrames.count(frame) && refusals_[frame] < options.naksPerFrame;
      const bool twice = options.duplicateFrames.count(frame) > 0;
      if (twice) NoteFault();
      if (!crcGood || refuse) {
        if (crcGood) NoteFault();
        ++refusals_[frame];
        collected_.clear();
        Answer(DeviceStep::Frame, frame, twice ? std::vector<std::uint8_t>{kNak, kNak} : std::vector<std::uint8_t>{kNak});
        return;
      }
      image_.insert(image_.end(), collected_.begin(), collected_.begin() + 256);
      collected_.clear();
      ++transferFrames_;
      {
        std::lock_guard lock(mutex_);
        ++framesAccepted_;
      }
      std::uint8_t ack = 'G';
      if (options.corruptFrames.count(frame)) {
        NoteFault();
        // 'G' is 0x47, so this sends 0x46, 'F'; the block itself is already stored.
        ack ^= 0x01;
      }
      // The device holds the image before it acknowledges the last block.
      if (transferFrames_ == framesExpected_) CompleteImage(options);
      Answer(DeviceStep::Frame, frame, twice ? std::vector<std::uint8_t>{ack, ack} : std::vector<std::uint8_t>{ack});
      // Checked after the answer, so the k-th block is still acknowledged; from then on only a
      // hang-up brings the device back.
      if (options.silentAfterFrames && transferFrames_ >= *options.silentAfterFrames)
        phase_ = Phase::Silent;
      return;
    }
    case Phase::Silent:
      return;
  }
}

// The file is closed before completedImages_ rises, so a caller woken by WaitForImages does not
// open it half written.
void SerialDeviceSim::CompleteImage(const SerialDeviceOptions& options) {
  phase_ = Phase::Command;
  if (!options.saveImagePath.empty()) {
    std::ofstream out(options.saveImagePath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image_.data()), static_cast<std::streamsize>(image_.size()));
  }
  std::lock_guard lock(mutex_);
  lastImage_ = image_;
  ++completedImages_;
  changed_.notify_all();
}

std::vector<WireByte> SerialDeviceSim::WireFromHost() const {
  std::lock_guard lock(mutex_);
  return fromHost_;
}

std::vector<std::uint8_t> SerialDeviceSim::WireFromHostBytes() const {
  std::lock_guard lock(mutex_);
  std::vector<std::uint8_t> bytes;
  for (const WireByte& b : fromHost_) bytes.push_back(b.value);
  return bytes;
}

std::vector<std::uint8_t> SerialDeviceSim::WireToHost() const {
  std::lock_guard lock(mutex_);
  return toHost_;
}

std::vector<std::uint8_t> SerialDeviceSim::LastImage() const {
  std::lock_guard lock(mutex_);
  return lastImage_;
}

int SerialDeviceSim::CompletedImages() const {
  std::lock_guard lock(mutex_);
  return completedImages_;
}

std::uint32_t SerialDeviceSim::FramesAccepted() const {
  std::lock_guard lock(mutex_);
  return framesAccepted_;
}

void SerialDeviceSim::ClearWire() {
  std::lock_guard lock(mutex_);
  fromHost_.clear();
  toHost_.clear();
}

// Counts over the object's life, so the next image is CompletedImages() + 1; a count already
// reached returns at once.
bool SerialDeviceSim::WaitForImages(int count, int limitMs) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(limitMs),
                           [&] { return completedImages_ >= count; });
}

bool SerialDeviceSim::WaitForHangUp(int hangUpCount, int limitMs) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(limitMs),
                           [&] { return hangUps_ >= hangUpCount; });
}

int SerialDeviceSim::HangUps() const {
  std::lock_guard lock(mutex_);
  return hangUps_;
}

}  // namespace corvane::devsim
