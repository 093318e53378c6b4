#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tools/devsim/injected_faults.h"

namespace corvane::devsim {

// A reply the device gives in place of the right one; nullopt: silence.
using ReplyOverride = std::optional<std::optional<std::uint8_t>>;

// The points of the exchange at which the device answers.
enum class DeviceStep { VersionRequest, Hello, RateCheck, SizeWord, Frame };

// A fault at one step: the answer comes late, behind noise, or the device goes
// away (its side of the line closes) instead of answering.
struct StepFault {
  enum class Kind { Late, Noise, Vanish };
  DeviceStep step;
  Kind kind;
  std::uint32_t frame = 0;  // for Frame: which one (from 1); 0 means every frame
  int delayMs = 0;          // Late
  std::vector<std::uint8_t> noise;  // Noise: bytes sent before the answer

  bool operator==(const StepFault&) const = default;
};

struct SerialDeviceOptions {
  std::string bootLoaderVersion = "VX300 BL 2.03";
  std::string applicationVersion = "VX300 APP 1.1.1";
  ReplyOverride replyToHello;  // instead of '2'
  ReplyOverride replyToEcho;   // instead of echoing '9' or '8'
  ReplyOverride replyToSize;   // instead of '7'
  std::set<std::uint32_t> nakFrames;      // frame numbers (from 1) refused on their first send
  int naksPerFrame = 1;                   // ... or on as many sends as this
  std::set<std::uint32_t> corruptFrames;  // frames accepted whose 'G' arrives damaged
  std::set<std::uint32_t> duplicateFrames;  // frames whose every answer goes out twice, back to back
  std::optional<std::uint32_t> silentAfterFrames;  // stop answering after k accepted frames
  std::vector<StepFault> stepFaults;
  // Model the wire: bytes take 10 bit times each way at the host's line rate.
  bool paceAtLineRate = false;
  // A host whose line rate differs from the rate the device listens at is
  // heard as noise and not answered.
  bool checkLineRate = true;
  std::string saveImagePath;  // where each completed image is written
  // Keep every byte of both directions for WireFromHost/WireToHost; off for
  // long runs, where it would grow without end.
  bool recordWire = true;

  bool operator==(const SerialDeviceOptions&) const = default;
};

// One byte as the device received it, with the host's line rate at that time.
struct WireByte {
  std::uint8_t value;
  int hostRate;
  std::int64_t receivedAtNs;  // steady clock
};

// The device's boot loader on the master side of a pseudo-terminal. The host
// opens SlavePath(). Closing the port returns the device to its command state.
class SerialDeviceSim {
 public:
  explicit SerialDeviceSim(SerialDeviceOptions options = {});
  ~SerialDeviceSim();
  SerialDeviceSim(const SerialDeviceSim&) = delete;
  SerialDeviceSim& operator=(const SerialDeviceSim&) = delete;

  bool Start();
  void Stop();
  const std::string& SlavePath() const { return slavePath_; }

  std::vector<WireByte> WireFromHost() const;
  std::vector<std::uint8_t> WireFromHostBytes() const;
  std::vector<std::uint8_t> WireToHost() const;
  // The blocks accepted in the last transfer that completed, whole.
  std::vector<std::uint8_t> LastImage() const;
  int CompletedImages() const;
  std::uint32_t FramesAccepted() const;
  void ClearWire();
  SerialDeviceOptions Options() const;
  // Takes effect from the next byte the device handles.
  void SetOptions(SerialDeviceOptions options);
  // Times the device has seen the host close the port.
  int HangUps() const;
  bool WaitForHangUp(int hangUpCount, int limitMs) const;
  // Waits until `count` images have completed; false after `limitMs`.
  bool WaitForImages(int count, int limitMs) const;
  // True once a Vanish fault has closed the device's side of the line.
  bool Vanished() const;
  // Reply overrides, step faults, refused, damaged and doubled frame answers.
  InjectedFaults Injected() const;

 private:
  enum class Phase { Command, AfterHello, SizeWord, Frames, Silent };

  void Run();
  void HandleByte(std::uint8_t byte, int hostRate);
  void Reply(const std::vector<std::uint8_t>& bytes);
  // Answers `step` with `bytes` (none when `override` says silence), through
  // the step's faults.
  void Answer(DeviceStep step, std::uint32_t frame, std::vector<std::uint8_t> bytes);
  void AnswerWith(DeviceStep step, const ReplyOverride& override, std::uint8_t normal);
  void ResetDevice();
  void DropUnreadAnswers();
  void CompleteImage(const SerialDeviceOptions& options);
  void NoteFault();

  // The device thread works on its own copy, refreshed when SetOptions bumps
  // the generation.
  const SerialDeviceOptions& CurrentOptions();

  SerialDeviceOptions options_;
  std::atomic<int> optionsGeneration_{0};
  SerialDeviceOptions deviceOptions_;
  int deviceOptionsGeneration_ = -1;
  int masterFd_ = -1;
  std::string slavePath_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  bool vanished_ = false;

  // Device state, touched only by the device thread.
  Phase phase_ = Phase::Command;
  int listenRate_ = 9600;
  std::vector<std::uint8_t> collected_;
  std::uint32_t framesExpected_ = 0;
  std::vector<std::uint8_t> image_;
  std::uint32_t transferFrames_ = 0;
  std::map<std::uint32_t, int> refusals_;  // refused sends per frame of this transfer
  std::int64_t lineFreeAtNs_ = 0;
  std::int64_t byteArrivalNs_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<WireByte> fromHost_;
  std::vector<std::uint8_t> toHost_;
  std::vector<std::uint8_t> lastImage_;
  int completedImages_ = 0;
  std::uint32_t framesAccepted_ = 0;
  int hangUps_ = 0;
  InjectedFaults injected_;
};

}  // namespace corvane::devsim
