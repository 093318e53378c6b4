#include "jobs/serial_job.h"

#include <cstdio>
#include <span>
#include <string>
#include <thread>

#include "jobs/failure_reasons.h"
#include "jobs/image_file.h"
#include "jobs/log_text.h"
#include "serial/serial_link.h"

namespace corvane {

struct SerialJobProfile {
  const char* cantOpenImage;
  const char* wrongImage;
  std::uint8_t rateCheckByte;  // sent after the rate switch and echoed by the device
  bool versionFirst;           // asked for by '0' at 9600 before '1'; else read after the echo
  std::size_t versionReadSize;
};

namespace {

using namespace std::chrono_literals;

constexpr SerialJobProfile kBootLoaderProfile{log_text::kCantOpenBootLoaderFile, log_text::kWrongBootLoaderFile,
                                              kBootLoaderRateCheck, true, kBootLoaderVersionLength};
constexpr SerialJobProfile kApplicationProfile{log_text::kCantOpenApplicationFile,
                                               log_text::kWrongApplicationFile, kApplicationRateCheck, false,
                                               kApplicationVersionLength};

// The device sends its boot loader version text within 200 ms of '0': the
// read after this wait takes the whole text at once.
constexpr auto kVersionWait = 200ms;
// The device listens at the new rate by the time the next command comes, if
// it gets a second after its baud code, which must leave at the old rate before
// the port switches, and a second after the switch.
constexpr auto kRateSwitchWait = 1000ms;
// The device sends its application version text within 1000 ms of the echo
// of '8'.
constexpr auto kApplicationVersionWait = 1000ms;

std::string ByteText(std::uint8_t byte) {
  char text[16];
  if (byte >= 0x20 && byte < 0x7F)
    std::snprintf(text, sizeof text, "'%c' (0x%02X)", byte, byte);
  else
    std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

}  // namespace

static_assert(kBlockSize == kFrameDataSize);

void RealSleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

SerialJob::SerialJob(const JobRequest& request, SerialLink& link, JobEvents events, SleepFunction sleep,
                     const JobCancel* cancel)
    : profile_(request.kind == JobKind::BootLoader ? kBootLoaderProfile : kApplicationProfile),
      request_(request), link_(link), events_(std::move(events)), sleep_(std::move(sleep)), cancel_(cancel) {}

bool SerialJob::Run() {
  const char* final = RunSteps();
  if (image_.WholeRead()) events_(JobEvent::ImageRead(static_cast<std::uint32_t>(image_.BytesRead()), image_.Sha256()));
  events_(JobEvent::Log(final));
  image_.Close();
  link_.Close();
  return final == log_text::kUpdateSuccess;
}

// Input left from before a request never answers it: a doubled or late
// answer to an earlier one, or the rest of a version text longer than the
// read, would otherwise be taken for this request's answer, depending only
// on when its bytes arrived.
void SerialJob::Request(std::uint8_t command) {
  link_.DiscardInput();
  link_.SendByte(command);
}

// One reply byte; a read that brings nothing is no reply. A wrong or missing
// reply is told to the diagnostics.
bool SerialJob::ReadReply(std::uint8_t expected, const char* after) {
  std::optional<std::uint8_t> answer;
  if (link_.Read(std::span(received_).first(1)) == 1) answer = received_[0];
  return CheckReply(answer, expected, after);
}

bool SerialJob::CheckReply(std::optional<std::uint8_t> answer, std::uint8_t expected, const char* after) {
  if (!answer) {
    Diagnose(std::string("no answer to ") + after + " (expected " + ByteText(expected) + ")");
    return false;
  }
  if (*answer != expected) {
    Diagnose("answer " + ByteText(*answer) + " to " + after + ", expected " + ByteText(expected));
    return false;
  }
  return true;
}

void SerialJob::LogVersionLine() {
  const std::size_t count = link_.Read(std::span(received_).first(profile_.versionReadSize));
  Log(VersionLine(std::span(received_).first(count)));
}

bool SerialJob::Cancelled() {
  if (!cancel_ || !cancel_->Cancelled()) return false;
  Diagnose("stopped on request");
  return true;
}

// The job's steps up to its final message, which it returns.
const char* SerialJob::RunSteps() {
  if (const Outcome<> opened = image_.Open(request_.imagePath); !opened) {
    Fail(JobFailure::ImageFile, opened.failure());
    return profile_.cantOpenImage;
  }
  if (Cancelled()) return log_text::kUpdatingAbort;
  if (const Outcome<LinkOpenFailure> opened = link_.Open(request_.portDescription, request_.portDevice); !opened) {
    Diagnose(opened.failure().text);
    Fail(JobFailure::Link, PortOpenReason(request_.portName, request_.portDescription, opened.failure().cause));
    return log_text::kCantOpenPort;
  }

  if (profile_.versionFirst) {
    Request(kRequestVersion);
    sleep_(kVersionWait);
    LogVersionLine();
  }
  if (Cancelled()) return log_text::kUpdatingAbort;
  if (!CheckReply(link_.Greet(), kHelloReply, "'1'")) {
    Fail(JobFailure::NoAnswer, NoGreetingReason(request_.portDescription));
    return log_text::kUpdatingAbort;
  }
  if (request_.baudRate == 0) {
    Fail(JobFailure::Setup, NoBaudRateReason());
    Log(log_text::kWrongBaudRate);
    return log_text::kUpdatingAbort;
  }
  if (Cancelled()) return log_text::kUpdatingAbort;
  if (const auto code = BaudCode(request_.baudRate)) link_.SendByte(*code);
  sleep_(kRateSwitchWait);
  link_.SetBaudRate(request_.baudRate);
  sleep_(kRateSwitchWait);
  if (Cancelled()) return log_text::kUpdatingAbort;
  Request(profile_.rateCheckByte);
  if (!ReadReply(profile_.rateCheckByte, "the rate check after the switch to the new baud rate")) {
    Fail(JobFailure::NoAnswer, RateCheckReason(request_.baudRate));
    return log_text::kUpdatingAbort;
  }
  if (!profile_.versionFirst) {
    sleep_(kApplicationVersionWait);
    LogVersionLine();
  }
  if (Cancelled()) return log_text::kUpdatingAbort;

  image_.Measure();
  if (image_.Length() == 0) events_(JobEvent::Warning(EmptyImageWarning(request_.imagePath)));
  events_(JobEvent::ProgressRange(image_.Blocks()));
  events_(JobEvent::Updating());
  Log(log_text::kUpdating);
  link_.DiscardInput();
  link_.SendWord(image_.Blocks() << 8);
  if (!ReadReply(kSizeAccepted, "the image size")) {
    Fail(JobFailure::Refused, ImageRefusedReason(request_.kind));
    Log(profile_.wrongImage);
    return log_text::kUpdatingAbort;
  }
  for (std::uint32_t number = 1; number <= image_.Blocks(); ++number) {
    if (Cancelled()) return log_text::kUpdatingAbort;
    const Result<std::size_t> read = image_.ReadNextBlock(block_);
    if (!read) {
      Diagnose("block " + std::to_string(number) + ": " + read.failure());
      Fail(JobFailure::ImageFile, ImageReadReason(read.failure()));
      return log_text::kUpdatingAbort;
    }
    events_(JobEvent::ProgressPos(number));
    if (!SendBlock(std::span(block_).first(read.value()), number)) return log_text::kUpdatingAbort;
  }
  events_(JobEvent::ProgressPos(0));
  return log_text::kUpdateSuccess;
}

// Sends one block, telling the events of every send that goes again and why:
// a send not answered at all is a wait on the device (it has cost a reply
// time-out), one answered otherwise a step's detail. A block given up is told
// as the job's failure.
bool SerialJob::SendBlock(std::span<const std::uint8_t> data, std::uint32_t number) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  bool waited = false;
  const auto waitedMs = [&start] {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  };
  const std::string block = "block " + std::to_string(number);
  const Outcome<BlockFailure> sent = link_.SendBlock(data, [&](const SerialLink::BlockStep& step) {
    if (step.kind == SerialLink::BlockStep::Kind::CheckingSecondAnswer) {
      waited = true;
      events_(JobEvent::Waiting(SecondAnswerWait(number, TransferTimeout(1)), waitedMs()));
      return;
    }
    const std::string again =
        ", sending it again (" + std::to_string(step.send) + " of " + std::to_string(kMaxFrameSends) + ")";
    if (step.answer && step.behindAcknowledgement) {
      Diagnose(block + " answered " + ByteText(*step.answer) + " right behind a " + ByteText(kFrameAck) + again);
    } else if (step.answer) {
      Diagnose(block + " answered " + ByteText(*step.answer) + " instead of " + ByteText(kFrameAck) + again);
    } else {
      waited = true;
      events_(JobEvent::Waiting(UnansweredBlockWait(number, step.send), waitedMs()));
    }
  });
  if (waited) events_(JobEvent::WaitOver());
  if (sent) return true;
  Diagnose(block + " of " + std::to_string(image_.Blocks()) + ": " + sent.failure().text);
  switch (sent.failure().kind) {
    case BlockFailure::Kind::AnsweredTwice:
      Fail(JobFailure::DamagedFrame, BlockTwiceReason(number));
      break;
    case BlockFailure::Kind::RefusedFrameBefore:
      Fail(JobFailure::DamagedFrame, BlockUnacknowledgedReason(number - 1, image_.Blocks()));
      break;
    case BlockFailure::Kind::Unacknowledged:
      Fail(JobFailure::DamagedFrame, BlockUnacknowledgedReason(number, image_.Blocks()));
      break;
  }
  Log(log_text::kDeviceDoesNotAnswer);
  return false;
}

}  // namespace corvane
