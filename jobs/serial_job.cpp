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

namespace {

using namespace std::chrono_literals;

// Everything in which the two serial jobs differ.
struct SerialJobProfile {
  const char* cantOpenImage;
  const char* wrongImage;
  std::uint8_t rateCheckByte;  // sent after the rate switch and echoed by the device
  bool versionFirst;           // asked for by '0' at 9600 before '1'; else read after the echo
  std::size_t versionReadSize;
};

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

// One job's run: its profile, its request, the link, its events and how it
// is stopped.
class SerialJob {
 public:
  SerialJob(const JobRequest& request, SerialLink& link, const JobEvents& events, const SleepFunction& sleep,
            const JobCancel* cancel)
      : job_(request.kind == JobKind::BootLoader ? kBootLoaderProfile : kApplicationProfile),
        request_(request), link_(link), events_(events), sleep_(sleep), cancel_(cancel) {}

  bool Run() {
    const char* final = RunSteps();
    if (image_.WholeRead()) events_(JobEvent::ImageRead(static_cast<std::uint32_t>(image_.BytesRead()), image_.Sha256()));
    events_(JobEvent::Log(final));
    image_.Close();
    link_.Close();
    return final == log_text::kUpdateSuccess;
  }

 private:
  void Log(std::string text) { events_(JobEvent::Log(std::move(text))); }
  void Diagnose(std::string detail) { events_(JobEvent::Diagnosis(std::move(detail))); }
  void Fail(std::string reason) { events_(JobEvent::Reason(std::move(reason))); }

  // Input left from before a request never answers it: a doubled or late
  // answer to an earlier one, or the rest of a version text longer than the
  // read, would otherwise be taken for this request's answer, depending only
  // on when its bytes arrived.
  void Request(std::uint8_t command) {
    link_.DiscardInput();
    link_.SendByte(command);
  }

  // One reply byte; a read that brings nothing is no reply. A wrong or
  // missing reply is told to the diagnostics.
  bool ReadReply(std::uint8_t expected, const char* after) {
    if (link_.Read(std::span(link_.rxBuffer).first(1)) != 1) {
      Diagnose(std::string("no answer to ") + after + " (expected " + ByteText(expected) + ")");
      return false;
    }
    if (link_.rxBuffer[0] != expected) {
      Diagnose("answer " + ByteText(link_.rxBuffer[0]) + " to " + after + ", expected " + ByteText(expected));
      return false;
    }
    return true;
  }

  void LogVersionLine() {
    const std::size_t count = link_.Read(std::span(link_.rxBuffer).first(job_.versionReadSize));
    Log(VersionLine(std::span(link_.rxBuffer).first(count)));
  }

  bool Cancelled() {
    if (!cancel_ || !cancel_->Cancelled()) return false;
    Diagnose("stopped on request");
    return true;
  }

  // The job's steps up to its final message, which it returns.
  const char* RunSteps() {
    if (!image_.Open(request_.imagePath)) {
      Fail(ImageOpenReason(request_.imagePath));
      return job_.cantOpenImage;
    }
    if (Cancelled()) return log_text::kUpdatingAbort;
    if (!link_.Open(request_.portName, request_.portDevice)) {
      Diagnose(link_.OpenFailure());
      Fail(PortOpenReason(request_.portName, link_.FailedDevice(), link_.OpenFailureCause()));
      return log_text::kCantOpenPort;
    }

    if (job_.versionFirst) {
      Request(kRequestVersion);
      sleep_(kVersionWait);
      LogVersionLine();
    }
    if (Cancelled()) return log_text::kUpdatingAbort;
    Request(kHello);
    if (!ReadReply(kHelloReply, "'1'")) {
      Fail(NoGreetingReason(request_.portName));
      return log_text::kUpdatingAbort;
    }
    if (request_.baudRate == 0) {
      Fail(NoBaudRateReason());
      Log(log_text::kWrongBaudRate);
      return log_text::kUpdatingAbort;
    }
    if (Cancelled()) return log_text::kUpdatingAbort;
    if (const auto code = BaudCode(request_.baudRate)) link_.SendByte(*code);
    sleep_(kRateSwitchWait);
    link_.SetBaudRate(request_.baudRate);
    sleep_(kRateSwitchWait);
    if (Cancelled()) return log_text::kUpdatingAbort;
    Request(job_.rateCheckByte);
    if (!ReadReply(job_.rateCheckByte, "the rate check after the switch to the new baud rate")) {
      Fail(RateCheckReason(request_.baudRate));
      return log_text::kUpdatingAbort;
    }
    if (!job_.versionFirst) {
      sleep_(kApplicationVersionWait);
      LogVersionLine();
    }
    if (Cancelled()) return log_text::kUpdatingAbort;

    image_.Measure();
    if (image_.Length() == 0) events_(JobEvent::Warning(EmptyImageWarning(request_.imagePath)));
    events_(JobEvent::ProgressRange(image_.Blocks()));
    Log(log_text::kUpdating);
    link_.DiscardInput();
    link_.SendWord(image_.Blocks() << 8);
    if (!ReadReply(kSizeAccepted, "the image size")) {
      Fail(ImageRefusedReason(request_.kind));
      Log(job_.wrongImage);
      return log_text::kUpdatingAbort;
    }
    // The frame is the link's transmit buffer, which is never cleared: past the
    // end of the last block it keeps what the block before (or the size word)
    // left there.
    const FrameBytes frame(link_.txBuffer);
    for (std::uint32_t number = 1; number <= image_.Blocks(); ++number) {
      if (Cancelled()) return log_text::kUpdatingAbort;
      if (!image_.ReadNextBlock(frame.first<kBlockSize>())) {
        Diagnose("block " + std::to_string(number) + ": " + image_.ReadFailure());
        Fail(ImageReadReason(image_.ReadFailure()));
        return log_text::kUpdatingAbort;
      }
      events_(JobEvent::ProgressPos(number));
      if (!SendBlock(frame, number)) {
        Diagnose("block " + std::to_string(number) + " of " + std::to_string(image_.Blocks()) + ": " +
                 link_.BlockFailure());
        if (link_.BlockAnsweredTwice())
          Fail(BlockTwiceReason(number));
        else if (link_.RefusedFrameBefore())
          Fail(BlockUnacknowledgedReason(number - 1, image_.Blocks()));
        else
          Fail(BlockUnacknowledgedReason(number, image_.Blocks()));
        Log(log_text::kDeviceDoesNotAnswer);
        return log_text::kUpdatingAbort;
      }
    }
    events_(JobEvent::ProgressPos(0));
    return log_text::kUpdateSuccess;
  }

  // Sends one block, telling the events of every send that goes again and
  // why: a send not answered at all is a wait on the device (it has cost a
  // reply time-out), one answered otherwise a step's detail.
  bool SendBlock(FrameBytes frame, std::uint32_t number) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    bool waited = false;
    const auto waitedMs = [&start] {
      return static_cast<std::uint32_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    };
    const std::string block = "block " + std::to_string(number);
    const bool sent = link_.SendBlock(frame, [&](const SerialLink::BlockStep& step) {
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
    return sent;
  }

  const SerialJobProfile& job_;
  const JobRequest& request_;
  SerialLink& link_;
  const JobEvents& events_;
  const SleepFunction& sleep_;
  const JobCancel* const cancel_;
  ImageFile image_;
};

static_assert(kBlockSize == kFrameDataSize);

}  // namespace

void RealSleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

bool RunSerialJob(const JobRequest& request, SerialLink& link, const JobEvents& events, const SleepFunction& sleep,
                  const JobCancel* cancel) {
  return SerialJob(request, link, events, sleep, cancel).Run();
}

}  // namespace corvane
