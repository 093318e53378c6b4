#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "trace/replay_plan.h"

namespace corvane::devsim {

// The host's recorded writes in the protocol's words, so that a replay says
// where a host departs ("block 1 differs at byte 37") and not only which
// bytes. Steps are named by their index in the plan; the recording's own
// context (which block, which chunk) is counted from the plan's steps before.

// The recorded write at `index` (a HostWrites step): "block 3", "hello '1'",
// "the size word 0x400" (serial), "chunk 12", "the application image command
// 'B'" (USB).
std::string SerialRecordedMessage(const trace::ReplayPlan& plan, std::size_t index);
std::string UsbRecordedMessage(const trace::ReplayPlan& plan, std::size_t index);

// Where a host's write departs from the recorded one at `index`: `received`
// is what it wrote for the step, at `receivedRate`; `at` the first byte (from
// 0) that differs in value or in rate. "block 1 differs at byte 37", "rate
// 115200 asked, 57600 recorded", "the size word 0x2800 for 0x2900".
std::string SerialDepartureWords(const trace::ReplayPlan& plan, std::size_t index,
                                 const std::vector<std::uint8_t>& received, std::int32_t receivedRate, std::size_t at);
// The same for a USB report (without its id byte).
std::string UsbDepartureWords(const trace::ReplayPlan& plan, std::size_t index,
                              const std::vector<std::uint8_t>& received);

// Where two byte strings first differ: the first index whose bytes differ,
// or the shorter's length.
std::size_t FirstDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

// The bytes of a departure's expected or received line: whole when short;
// else the bytes around `at` (from 0), with their place counted from 1
// ("bytes 30-46 of 258: 1d1e...").
std::string CutHex(const std::vector<std::uint8_t>& bytes, std::size_t at);

}  // namespace corvane::devsim
