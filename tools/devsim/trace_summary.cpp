/*
 * Turns a recorded trace into a short text report. One walk over the events, serial or USB by the
 * header's link, fills a Story with counts, the host's last message and what the device answered
 * to it; the text is then built from the header and that Story. Each message the walk takes up
 * wipes the previous answer, so what is left at the end belongs to the last message, and from it
 * comes the reason given for the recording's end.
 */
#include "tools/devsim/trace_summary.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include "jobs/usb_protocol.h"
#include "serial/serial_protocol.h"

namespace corvane::devsim {

namespace {

using trace::EventKind;
using trace::TraceEvent;
using Bytes = std::vector<std::uint8_t>;

// What the walk through the events gathers, for either link.
struct Story {
  std::optional<std::uint32_t> sizeWord;  // the image's size as announced (blocks x 256)
  std::uint32_t sent = 0;          // frames (serial, a block sent again counts again) or chunks (USB)
  std::uint32_t acknowledged = 0;
  std::uint32_t refused = 0;
  std::string lastMessage;         // the host's last message, in words
  Bytes answer;                    // serial: the bytes read after it
  std::optional<std::uint8_t> reply;  // USB: the first reply code after it
  bool awaitingAnswer = false;     // a frame or chunk not answered yet
  bool closed = false;             // the host let the port or the device go after its last message
  std::optional<std::int32_t> lineRate;  // serial: the last rate the port took
  std::string devicePath;          // USB: the first device opened
  std::optional<HidAttributes> identity;  // USB: as the device told it
  int wentAway = 0;
  int cameBack = 0;
  bool gone = false;               // USB: away at the end
  std::string goneAfter;           // the host's message before it went away
};

std::string Printf(const char* format, auto... values) {
  char text[160];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// Device bytes in words: printable text quoted, anything else as hex.
std::string Answer(const Bytes& bytes) {
  const bool printable = std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return std::isprint(b); });
  if (printable) return "'" + std::string(bytes.begin(), bytes.end()) + "'";
  return "0x" + trace::HexOf(bytes);
}

void WalkSerial(const trace::Trace& trace, Story& story) {
  for (const TraceEvent& event : trace.events) {
    switch (event.kind) {
      case EventKind::Baud:
        if (event.ok) story.lineRate = event.rate;
        break;
      case EventKind::Write: {
        if (event.bytes.empty()) break;
        const SerialMessage message = SerialMessageOf(event.bytes);
        // Only a block frame opens the wait for an acknowledgement, so the answer to another
        // message is kept as text but not counted.
        story.awaitingAnswer = message == SerialMessage::BlockFrame;
        if (message == SerialMessage::BlockFrame) {
          ++story.sent;
          // Numbered from the acknowledged count, so a block sent again keeps its number: with 4
          // acknowledged, a refused frame and its repeat are both block 5, though sent rises by
          // two.
          story.lastMessage = "block " + std::to_string(story.acknowledged + 1);
        } else {
          story.lastMessage = DescribeSerialMessage(event.bytes);
        }
        // first<>() needs at least kSizeWordSize bytes, so this leans on SerialMessageOf giving
        // SizeWord only to writes that long.
        if (message == SerialMessage::SizeWord)
          story.sizeWord = SizeWordValue(std::span(event.bytes).first<kSizeWordSize>());
        story.answer.clear();
        story.closed = false;
        break;
      }
      case EventKind::Read:
      case EventKind::Discard:
        if (event.bytes.empty()) break;
        // The first byte after a frame decides: kFrameAck is an acknowledgement, any other value a
        // refusal. The wait then ends, so bytes read later join the answer without being counted.
        if (story.awaitingAnswer) (event.bytes.front() == kFrameAck ? story.acknowledged : story.refused)++;
        story.awaitingAnswer = false;
        story.answer.insert(story.answer.end(), event.bytes.begin(), event.bytes.end());
        break;
      case EventKind::Close:
        story.closed = true;
        break;
      default:
        break;
    }
  }
}

void WalkUsb(const trace::Trace& trace, Story& story) {
  // Opens not yet closed. The host may hold the device more than once, and it has let go only when
  // the last close brings this to 0.
  int open = 0;
  for (const TraceEvent& event : trace.events) {
    switch (event.kind) {
      case EventKind::Open:
        if (!event.ok) break;
        if (story.devicePath.empty()) story.devicePath = event.path;
        ++open;
        break;
      case EventKind::Probe:
      case EventKind::Attributes:
        if (!story.identity && event.attributes) story.identity = event.attributes;
        break;
      case EventKind::Write: {
        // Failed writes are not counted, and the check for empty bytes is what allows subspan(1),
        // which drops the report-id byte.
        if (!event.ok || event.bytes.empty()) break;
        const std::span<const std::uint8_t> report = std::span(event.bytes).subspan(1);
        const bool chunk = OutputCommand(report) == kCommandChunk;
        story.awaitingAnswer = chunk;
        if (chunk) ++story.sent;
        // Numbered by what was sent, unlike the serial blocks: a chunk sent again gets a new
        // number.
        story.lastMessage = chunk ? "chunk " + std::to_string(story.sent) : DescribeOutputReport(report);
        if (OutputCommand(report) == kCommandSize) story.sizeWord = OutputSizeValue(report);
        story.reply.reset();
        story.closed = false;
        break;
      }
      case EventKind::Read:
        // A failed read and a Removal event can both tell of one departure; whichever comes first
        // sets gone, and the other is then passed over, so it counts once.
        if (event.outcome == trace::ReadOutcome::Failed && !story.gone) {
          story.gone = true;
          ++story.wentAway;
          story.goneAfter = story.lastMessage;
        }
        // Reports that are no reply leave the wait open, so a real reply behind them is still
        // counted.
        if (event.outcome != trace::ReadOutcome::Report || !IsReply(event.bytes)) break;
        // Later replies do not replace the first one, so a doubled reply does not change what
        // Why() tells.
        if (!story.reply) story.reply = ReplyCode(std::span(event.bytes).first<kHidInputReportSize>());
        if (story.awaitingAnswer) {
          const std::uint8_t code = ReplyCode(std::span(event.bytes).first<kHidInputReportSize>());
          if (code == kReplyData) ++story.acknowledged;
          if (code == kReplyRefused) ++story.refused;
        }
        story.awaitingAnswer = false;
        break;
      case EventKind::Removal:
        if (event.path != story.devicePath || story.gone) break;
        story.gone = true;
        ++story.wentAway;
        story.goneAfter = story.lastMessage;
        break;
      case EventKind::Arrival:
        if (event.path != story.devicePath || !story.gone) break;
        story.gone = false;
        ++story.cameBack;
        break;
      case EventKind::Close:
        if (--open == 0) story.closed = true;
        break;
      default:
        break;
    }
  }
}

// Blocks (serial) or chunks (USB) the size word announced.
std::uint32_t Announced(const Story& story, bool usb) {
  // Shifting by 8 divides by 256: a size word of 0x1200 is 4608 bytes, so 18 blocks. Without a
  // size word the count is 0.
  const std::uint32_t blocks = story.sizeWord ? *story.sizeWord >> 8 : 0;
  return usb ? blocks * static_cast<std::uint32_t>(kFrameDataSize / kHidChunkSize) : blocks;
}

// Whether the device took all the size word announced: the last of it (or,
// with none to send, the size word itself) answered as taken.
bool TookWholeImage(const Story& story, bool usb) {
  const std::uint32_t announced = Announced(story, usb);
  // With 18 announced, 17 acknowledged is not enough, nor is 18 while a later frame still waits
  // for its answer.
  if (!story.sizeWord || story.acknowledged < announced || story.awaitingAnswer) return false;
  if (usb) return announced == 0 || story.reply == kReplyData;
  return story.answer == Bytes{announced == 0 ? kSizeAccepted : kFrameAck};
}

// Why the recording ended: the host's last message and what came of it.
std::string Why(const Story& story, bool usb) {
  if (story.lastMessage.empty()) return "the host sent nothing";
  std::string why;
  // The order matters: a device that took everything and then went away is reported as done, and
  // the last branch may read *story.reply because the branch before it has caught the missing
  // reply.
  if (TookWholeImage(story, usb))
    why = "the device took the whole image (" + story.lastMessage + " answered)";
  else if (usb && story.gone)
    why = "the device went away after " + story.goneAfter;
  else if (usb && story.reply == kReplyRefused)
    why = "the device refused " + story.lastMessage + " ('" + std::string(1, static_cast<char>(kReplyRefused)) + "')";
  else if (usb ? !story.reply : story.answer.empty())
    why = "no answer to " + story.lastMessage;
  else
    why = story.lastMessage + " answered " + (usb ? Answer({*story.reply}) : Answer(story.answer));
  if (story.closed) why += usb ? "; then the host let the device go" : "; then the host closed the port";
  return why;
}

}  // namespace

std::string TraceSummary(const trace::Trace& trace) {
  const trace::TraceHeader& header = trace.header;
  // A link of any other name is walked and reported as serial.
  const bool usb = header.link == "usb";
  Story story;
  if (usb)
    WalkUsb(trace, story);
  else
    WalkSerial(trace, story);

  std::string text = header.link + " link, " + header.job + " job, recorded by " + header.tool + " " +
                     header.toolVersion + "\n";
  if (usb) {
    text += header.device.empty() ? "device: none named in the header"
                                  : "device " + header.device;
    if (!story.devicePath.empty()) text += ", opened " + story.devicePath;
    if (story.identity)
      text += Printf(" (0x%04x:0x%04x release 0x%04x)", story.identity->vendorId, story.identity->productId,
                     story.identity->versionNumber);
    text += "\n";
  } else {
    text += "port " + header.port;
    if (!header.device.empty() && header.device != header.port) text += " (" + header.device + ")";
    text += ", rate " + header.baud;
    // The header's rate stands beside the one the events show; without a successful Baud event the
    // line counts as left at 9600.
    text += story.lineRate ? ", the line set to " + std::to_string(*story.lineRate)
                           : ", the line left at 9600";
    text += "\n";
  }
  if (header.imageSize)
    text += "image " + std::to_string(*header.imageSize) + " bytes, SHA-256 " + header.imageSha256 + "\n";
  if (!header.start.empty()) text += "recording started " + header.start + "\n";

  const char* unit = usb ? "chunks" : "blocks";
  text += std::string(unit) + ": ";
  if (story.sizeWord) {
    text += std::to_string(Announced(story, usb)) + " announced" +
            Printf(" (size word 0x%x)", static_cast<unsigned>(*story.sizeWord));
  } else {
    text += "none announced";
  }
  text += ", " + std::to_string(story.sent) + " sent, " + std::to_string(story.acknowledged) + " acknowledged";
  if (story.refused) text += ", " + std::to_string(story.refused) + " refused";
  text += "\n";
  if (story.wentAway)
    text += "the device went away " + std::to_string(story.wentAway) + " time(s) and came back " +
            std::to_string(story.cameBack) + " time(s)\n";

  // Event times are in microseconds, hence the division by 1e6 below: a last time of 2500000
  // prints as 2.500 s.
  const std::int64_t lastT = trace.events.empty() ? 0 : trace.events.back().t;
  const std::size_t count = trace.events.size();
  if (trace.complete)
    text += "ended at event " + std::to_string(count) + " (line " + std::to_string(count + 1) + "), " +
            Printf("%.3f", static_cast<double>(lastT) / 1e6) + " s in: " + Why(story, usb) + "\n";
  else
    text += "cut short (no end event) at event " + std::to_string(count) + " (line " + std::to_string(count + 1) +
            "), " + Printf("%.3f", static_cast<double>(lastT) / 1e6) + " s in: " + Why(story, usb) + "\n";
  return text;
}

}  // namespace corvane::devsim
