/*
 * Puts a replay's recorded host writes into words and says how the bytes a host sent differ from
 * them. The two message functions name a recorded step, and the two departure functions start from
 * that name and try the most telling difference first, falling back to a byte position. Block and
 * chunk numbers are not stored anywhere: they are counted afresh from the plan's earlier steps on
 * each call. Nothing here keeps state or changes the plan.
 */
#include "tools/devsim/host_messages.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "jobs/usb_protocol.h"
#include "serial/serial_protocol.h"

namespace corvane::devsim {

namespace {

using trace::ReplayStep;
using Bytes = std::vector<std::uint8_t>;

// How many bytes either side of the first difference a cut line shows: enough
// to see where in a frame or report it is, short enough to read.
constexpr std::size_t kBytesAround = 8;

// The kind is tested as well as the bytes, so that device bytes of the same shape are not counted
// as a frame.
bool IsFrame(const ReplayStep& step) {
  return step.kind == ReplayStep::Kind::HostWrites && SerialMessageOf(step.bytes) == SerialMessage::BlockFrame;
}

bool IsChunk(const ReplayStep& step) {
  return step.kind == ReplayStep::Kind::HostWrites && OutputCommand(step.bytes) == kCommandChunk;
}

// The number (from 1) of the block the frame at `index` carries: a frame the
// device did not acknowledge goes again as the same block.
std::uint32_t BlockNumber(const trace::ReplayPlan& plan, std::size_t index) {
  // Frame acknowledged, frame refused, same frame again: at the third frame one acknowledgement
  // has been counted, so it is block 2, as the refused one was.
  std::uint32_t acknowledged = 0;
  for (std::size_t i = 0; i < index; ++i) {
    if (!IsFrame(plan.steps[i])) continue;
    // The device's first bytes after the frame, before the host writes again.
    for (std::size_t j = i + 1; j < index && plan.steps[j].kind != ReplayStep::Kind::HostWrites; ++j) {
      // Empty sends are passed over because front() needs a byte; only the first byte sent
      // decides.
      if (plan.steps[j].kind != ReplayStep::Kind::DeviceSends || plan.steps[j].bytes.empty()) continue;
      if (plan.steps[j].bytes.front() == kFrameAck) ++acknowledged;
      break;
    }
  }
  return acknowledged + 1;
}

// Unlike BlockNumber this looks at no answers: each chunk written earlier counts, even one with
// the same content.
std::uint32_t ChunkNumber(const trace::ReplayPlan& plan, std::size_t index) {
  return static_cast<std::uint32_t>(std::count_if(plan.steps.begin(), plan.steps.begin() + index, IsChunk)) + 1;
}

std::string Hex(std::span<const std::uint8_t> bytes) { return trace::HexOf({bytes.begin(), bytes.end()}); }

// A size word's value as the words give it ("0x2800").
std::string SizeText(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
  return text;
}

}  // namespace

std::size_t FirstDifference(const Bytes& a, const Bytes& b) {
  // Stops at the end of the shorter string, so the result can be one past the last byte; check it
  // before using it as an index.
  const auto [left, right] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return static_cast<std::size_t>(left - a.begin());
}

std::string CutHex(const Bytes& bytes, std::size_t at) {
  if (bytes.size() <= 2 * kBytesAround + 1) return trace::HexOf(bytes);
  // The comparison keeps the unsigned subtraction from wrapping near the start. For `at` 37 of 258
  // bytes, `from` is 29 and `to` is 46, shown as bytes 30-46.
  const std::size_t from = std::min(at > kBytesAround ? at - kBytesAround : 0, bytes.size());
  const std::size_t to = std::min(at + kBytesAround + 1, bytes.size());
  // Happens when `at` lies 8 or more past the end: with 20 bytes and `at` 30 both bounds are cut
  // to 20.
  if (from >= to) return "bytes 0 of " + std::to_string(bytes.size());
  return "bytes " + std::to_string(from + 1) + "-" + std::to_string(to) + " of " + std::to_string(bytes.size()) +
         ": " + Hex(std::span(bytes).subspan(from, to - from));
}

std::string SerialRecordedMessage(const trace::ReplayPlan& plan, std::size_t index) {
  const ReplayStep& step = plan.steps[index];
  if (IsFrame(step)) return "block " + std::to_string(BlockNumber(plan, index));
  return DescribeSerialMessage(step.bytes);
}

std::string UsbRecordedMessage(const trace::ReplayPlan& plan, std::size_t index) {
  const ReplayStep& step = plan.steps[index];
  if (IsChunk(step)) return "chunk " + std::to_string(ChunkNumber(plan, index));
  return DescribeOutputReport(step.bytes);
}

std::string SerialDepartureWords(const trace::ReplayPlan& plan, std::size_t index, const Bytes& received,
                                 std::int32_t receivedRate, std::size_t at) {
  const ReplayStep& step = plan.steps[index];
  const std::string recorded = SerialRecordedMessage(plan, index);
  // Equal values at `at` leave the rate as the only difference. The bounds come first because `at`
  // may be the length of the shorter string.
  if (receivedRate != step.rate && at < received.size() && at < step.bytes.size() && received[at] == step.bytes[at])
    return recorded + " sent at " + std::to_string(receivedRate) + " baud, " + std::to_string(step.rate) +
           " recorded";
  // The recorded message picks the case; what was received may be of another kind or length, so
  // each case checks it before decoding, and a break leads to the general wording below.
  switch (SerialMessageOf(step.bytes)) {
    case SerialMessage::BlockFrame: {
      const std::string words = recorded + " differs at byte " + std::to_string(at + 1);
      return at >= kFrameDataSize ? words + " (its CRC)" : words;
    }
    case SerialMessage::RateCode:
      if (received.size() == 1 && RateOfCode(received[0]))
        return "rate " + std::to_string(*RateOfCode(received[0])) + " asked, " +
               std::to_string(*RateOfCode(step.bytes[0])) + " recorded";
      break;
    case SerialMessage::SizeWord:
      // first<N>() needs at least N bytes, hence the length test before it.
      if (received.size() == kSizeWordSize)
        return "size word " + SizeText(SizeWordValue(std::span(received).first<kSizeWordSize>())) + " for " +
               SizeText(SizeWordValue(std::span(step.bytes).first<kSizeWordSize>()));
      break;
    default:
      break;
  }
  // With equal lengths the whole messages can be set side by side; otherwise one may be just the
  // start of the other, and a position says more.
  if (received.size() == step.bytes.size()) return DescribeSerialMessage(received) + " for " + recorded;
  return recorded + " differs at byte " + std::to_string(at + 1);
}

std::string UsbDepartureWords(const trace::ReplayPlan& plan, std::size_t index, const Bytes& received) {
  const ReplayStep& step = plan.steps[index];
  const std::string recorded = UsbRecordedMessage(plan, index);
  const std::size_t at = FirstDifference(step.bytes, received);
  if (received.size() != step.bytes.size())
    return "a report of " + std::to_string(received.size()) + " bytes for " + recorded + " (" +
           std::to_string(step.bytes.size()) + " recorded)";
  // From here on both reports have the same length and command, which the later tests rely on.
  if (OutputCommand(received) != OutputCommand(step.bytes)) return DescribeOutputReport(received) + " for " + recorded;
  // Counted from 1 within the payload: a difference right at kOutputPayloadOffset is byte 1.
  if (IsChunk(step) && at >= kOutputPayloadOffset)
    return recorded + " differs at byte " + std::to_string(at - kOutputPayloadOffset + 1) + " of its " +
           std::to_string(kHidChunkSize);
  if (OutputCommand(step.bytes) == kCommandSize && OutputSizeValue(received) != OutputSizeValue(step.bytes))
    return "size word " + SizeText(*OutputSizeValue(received)) + " for " + SizeText(*OutputSizeValue(step.bytes));
  // This position counts from the start of the report, not of its payload.
  return recorded + " differs at byte " + std::to_string(at + 1) + " (left there by an earlier report)";
}

}  // namespace corvane::devsim
