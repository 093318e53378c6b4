#include "jobs/usb_job.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "hid/hid_link.h"
#include "jobs/failure_reasons.h"
#include "jobs/log_text.h"

namespace corvane {

namespace {

using std::chrono::milliseconds;

constexpr std::size_t kChunksPerBlock = kBlockSize / kHidChunkSize;

// After the answer to the last chunk the job listens a little longer before
// it reports success: a reply then shows that it had taken a doubled or late
// reply for an answer and run one report ahead of the device, whose real
// answer to the last chunk (a refusal, perhaps) is only now coming. It listens
// twice as long as the device's slowest answer to a chunk, within these.
constexpr milliseconds kMinQuietAfterLastAnswer{100};

// A reply this late is a wait worth telling (a Waiting event): the device
// answers every report well within it.
constexpr milliseconds kStallReportAfter{2000};
// While a reply is that late, the job looks this often whether the device is
// still there, so that what it tells follows an unplug and a replug.
constexpr milliseconds kStallLookInterval{250};


const char* ReplyName(UsbJobState state) {
  switch (state) {
    case UsbJobState::VersionReceived: return "a version report";
    case UsbJobState::SelectTarget: return "\"2\"";
    case UsbJobState::SendSize: return "\"6\"";
    default: return "another reply";
  }
}

}  // namespace

UsbJob::UsbJob(const JobRequest& request, UsbSender& sender, JobEvents events, milliseconds waitLimit,
               JobCancel* cancel)
    : request_(request), bootLoader_(request.kind == JobKind::BootLoader), sender_(sender),
      events_(std::move(events)), waitLimit_(waitLimit), cancel_(cancel) {}

bool UsbJob::Run() {
  {
    std::lock_guard lock(handOverMutex_);
    running_ = true;
  }
  if (cancel_) {
    cancel_->SetWaker([this] {
      {
        std::lock_guard lock(handOverMutex_);
        wakeAsked_ = true;
      }
      handedOver_.notify_one();
    });
  }
  if (const std::string note = sender_.Link().Bus().ChangeSourceNote(); !note.empty()) Diagnose(note);

  const char* final = RunSteps();
  if (image_.WholeRead()) events_(JobEvent::ImageRead(static_cast<std::uint32_t>(image_.BytesRead()), image_.Sha256()));
  Log(final);

  if (cancel_) cancel_->SetWaker({});
  image_.Close();
  {
    // From here on the listener hands nothing more to this job.
    std::lock_guard lock(handOverMutex_);
    running_ = false;
  }
  return final == log_text::kUpdateSuccess;
}

void UsbJob::OnReport(std::span<const std::uint8_t> report) {
  if (!IsReply(report)) return;
  const std::span<const std::uint8_t, kHidInputReportSize> reply = report.first<kHidInputReportSize>();
  {
    std::lock_guard lock(handOverMutex_);
    if (!running_) return;
    const std::uint8_t code = ReplyCode(reply);
    // The application job's own lines, logged as the reports come: the device
    // sends an application's version reports in front of its "2".
    if (!bootLoader_ && code == kReplyVersion) Log(VersionLine(VersionText(reply)));
    if (!bootLoader_ && code == kReplyRefused) Log(log_text::kWrongApplicationFile);
    const std::optional<UsbJobState> state = StateForReply(code, request_.kind);
    if (!state) return;
    // The state and a copy first, then the wake-up: the job reads them after it.
    std::copy(reply.begin(), reply.end(), reply_.begin());
    state_ = *state;
    ++replies_;
    if (*state == UsbJobState::Abort) refused_ = true;
    if (relayArmed_) {
      if (RelayNextChunk()) return;  // the job sleeps on
      relayArmed_ = false;
    }
  }
  handedOver_.notify_one();
}

// Under handOverMutex_, on the listener's thread, with the relay armed and
// the reply just counted: when it is a "5" that answers the chunk in flight
// alone, sends the block's next chunk at once, as the job would on waking,
// and takes the reply for the job. Only a send that needs no wait is made
// here: false, the reply left untaken for the job to act on, when anything
// else came (the job then sees it as ever) or the chunk did not go out at
// once (the job sends it again, with the device's waits).
bool UsbJob::RelayNextChunk() {
  if (state_ != UsbJobState::SendData || replies_ - taken_ != 1 || refused_ || Cancelled()) return false;
  const auto answeredAt = Clock::now();
  const auto chunk = std::span<const std::uint8_t, kBlockSize>(block_).subspan(chunkIndex_ * kHidChunkSize)
                         .first<kHidChunkSize>();
  if (!sender_.SendHidChunk(chunk, milliseconds{0})) return false;
  const auto sentAt = Clock::now();
  taken_ = replies_;
  slowestChunkAnswer_ = std::max(slowestChunkAnswer_, answeredAt - inFlight_.sentAt);
  chunkIndex_ = (chunkIndex_ + 1) % kChunksPerBlock;
  ++chunksSent_;
  inFlight_ = {answeredAt, sentAt + waitLimit_, sender_.Link().Opens(), nullptr, chunksSent_};
  // The last chunk of the block: its answer goes to the job, which reads the next block.
  relayArmed_ = chunkIndex_ != 0;
  if (const auto took = std::chrono::duration_cast<milliseconds>(sentAt - answeredAt); took >= kSlowSendWorthTelling)
    Diagnose("sending " + Named(inFlight_) + " took " + std::to_string(took.count()) + " ms");
  return true;
}

// The steps up to the final message, which it returns. The state is read anew
// after every step: the device's last reply says what comes next.
const char* UsbJob::RunSteps() {
  const std::uint8_t firstCommand = bootLoader_ ? kCommandVersion : kCommandHello;
  const std::uint8_t targetCommand = bootLoader_ ? kCommandBootLoaderImage : kCommandApplicationImage;
  for (;;) {
    const UsbJobState state = state_;
    // Once image data has gone out, a chunk is answered "5", "6" (the device
    // took it and asks for the size again) or refused. A reply that would
    // send the job back to the greeting or the choice of image leaves the
    // device starting over, and it would not hold what the job went on to send.
    if (chunksSent_ > 0 && (state == UsbJobState::SelectTarget || state == UsbJobState::VersionReceived))
      return OutOfStep();
    if (state == UsbJobState::SendData) {
      repliesWithoutData_ = 0;
    } else if (state != UsbJobState::Start && state != UsbJobState::Abort &&
               ++repliesWithoutData_ > kMaxRepliesWithoutData) {
      return NoProgress();
    }
    Exchanged exchanged = Exchanged::Answered;
    switch (state) {
      case UsbJobState::Start:
        if (const Outcome<> opened = image_.Open(request_.imagePath); !opened) {
          Fail(JobFailure::ImageFile, opened.failure());
          Log(bootLoader_ ? log_text::kCantOpenBootLoaderFile : log_text::kCantOpenApplicationFile);
          state_ = UsbJobState::Abort;
          return log_text::kUpdatingAbort;
        }
        exchanged = Exchange(bootLoader_ ? "the version request" : "the greeting",
                             [&] { return sender_.SendHidCommand(firstCommand, waitLimit_); });
        break;
      case UsbJobState::VersionReceived:
        if (bootLoader_) {
          Log(VersionLineOfReply());
          exchanged = Exchange("the greeting", [&] { return sender_.SendHidCommand(kCommandHello, waitLimit_); });
        } else {
          exchanged = Exchange("a reply", [] { return true; });  // never set in application mode
        }
        break;
      case UsbJobState::SelectTarget:
        exchanged = Exchange("the choice of image", [&] { return sender_.SendHidCommand(targetCommand, waitLimit_); });
        break;
      case UsbJobState::SendSize:
        if (chunksSent_ > 0) {
          if (lastTaken_ > 1) return SizeRequestInDoubt();
          countMustBeExact_ = true;
        }
        // Asked again, the device hears the size it heard first: the image
        // is checked against that one before every block.
        // The range is the same then too; set again it would restart the
        // estimate of the time left.
        if (!sizeAnnounced_) {
          image_.Measure();
          if (image_.Length() == 0) events_(JobEvent::Warning(EmptyImageWarning(request_.imagePath)));
          events_(JobEvent::ProgressRange(image_.Blocks()));
        }
        events_(JobEvent::Updating());
        Log(log_text::kUpdating);
        sizeAnnounced_ = true;
        exchanged = Exchange("the image size",
                             [&] { return sender_.SendHidValue(image_.Blocks() << 8, waitLimit_); });
        // In application mode OnReport has logged this itself.
        if (exchanged == Exchanged::Answered && bootLoader_ && state_ == UsbJobState::Abort)
          Log(log_text::kWrongBootLoaderFile);
        break;
      case UsbJobState::SendData:
        // Data asked for before this job told the device the size: the block
        // count would be an earlier job's, and an empty one would end at once
        // with "Update Success." for an image never sent.
        if (!sizeAnnounced_) {
          Diagnose("the device asked for image data before the image size was sent");
          Fail(JobFailure::Protocol, UsbDataBeforeSizeReason());
          state_ = UsbJobState::Abort;
          return log_text::kUpdatingAbort;
        }
        if (chunkIndex_ == 0) {
          ++blockCounter_;
          if (blockCounter_ > image_.Blocks()) return Finish();
          if (const Result<std::size_t> read = image_.ReadNextBlock(block_); !read) {
            Diagnose("block " + std::to_string(blockCounter_) + ": " + read.failure());
            Fail(JobFailure::ImageFile, ImageReadReason(read.failure()));
            state_ = UsbJobState::Abort;
            return log_text::kUpdatingAbort;
          }
          events_(JobEvent::ProgressPos(blockCounter_));
        }
        {
          const auto chunk = std::span<const std::uint8_t, kBlockSize>(block_).subspan(chunkIndex_ * kHidChunkSize)
                                 .first<kHidChunkSize>();
          chunkIndex_ = (chunkIndex_ + 1) % kChunksPerBlock;
          ++chunksSent_;
          exchanged = Exchange(nullptr, [&] { return sender_.SendHidChunk(chunk, waitLimit_); });
        }
        break;
      case UsbJobState::Abort:
        // The device's refusal.
        if (!reasonGiven_) Fail(JobFailure::Refused, UsbRefusedReason(request_.kind, sizeAnnounced_, chunksSent_));
        return log_text::kUpdatingAbort;
      case UsbJobState::Success:  // handled where it is reached
        return log_text::kUpdatingAbort;
    }
    if (exchanged == Exchanged::NoAnswer) return DeviceGone();
    if (exchanged == Exchanged::AnswerLost) return AnswerLost();
    if (exchanged == Exchanged::Cancelled) return Stopped();
    if (exchanged == Exchanged::InDoubt && !Refused()) return SizeRequestInDoubt();
    if (exchanged == Exchanged::Refused || Refused()) state_ = UsbJobState::Abort;
  }
}

// Sends one report (`send` returns whether it went out) and waits for the
// device's answer: the first reply handed over after the send. Replies that
// came before it are surplus and never count for it. When the report is a
// chunk with a successor in the block, the listener may relay the chunks
// after it while the job sleeps; the wait is then for the answer to the last
// one relayed, under the same bounds from its own send.
template <typename Send>
UsbJob::Exchanged UsbJob::Exchange(const char* what, const Send& send) {
  {
    std::lock_guard lock(handOverMutex_);
    const bool surplus = replies_ != taken_;
    taken_ = replies_;
    wakeAsked_ = false;
    // A refusal among them still ends the job, and nothing more is sent.
    if (refused_) return Exchanged::Refused;
    if (surplus && countMustBeExact_) return Exchanged::InDoubt;
  }
  if (Cancelled()) return Exchanged::Cancelled;
  // A send made while the device is away waits for it to come back.
  const InFlight sending{Clock::now(), {}, 0, what, what ? 0 : chunksSent_};
  TellWait(sending, milliseconds{0});
  sender_.OnWaitForDevice(
      [&] { TellWait(sending, std::chrono::duration_cast<milliseconds>(Clock::now() - sending.sentAt)); });
  const bool sent = send();
  sender_.OnWaitForDevice({});
  const auto sendTook = std::chrono::duration_cast<milliseconds>(Clock::now() - sending.sentAt);
  if (sendTook >= kSlowSendWorthTelling)
    Diagnose("sending " + Named(sending) + " took " + std::to_string(sendTook.count()) + " ms" +
             (sent ? "" : " and did not go through"));
  if (!sent) {
    EndWait();
    return Exchanged::NoAnswer;
  }
  HidLink& link = sender_.Link();
  inFlight_ = sending;
  inFlight_.opensAtSend = link.Opens();
  inFlight_.deadline = Clock::now() + waitLimit_;
  // Relayed chunks are answered "5", the only answer that lets the relay go on.
  const bool relay = sending.chunk != 0;
  std::optional<Clock::time_point> backAt;
  std::uint32_t followed = inFlight_.chunk;
  for (;;) {
    // The relay has sent another chunk since the last look: its own bounds.
    if (inFlight_.chunk != followed) {
      followed = inFlight_.chunk;
      backAt.reset();
    }
    const InFlight& current = inFlight_;
    if (Cancelled()) {
      EndWait();
      return Exchanged::Cancelled;
    }
    bool answered = TakeReplies();
    const auto now = Clock::now();
    if (!answered && now >= current.deadline) answered = TakeReplies();
    if (answered || now >= current.deadline) {
      EndWait();
      if (!answered) return Exchanged::NoAnswer;
      if (current.chunk != 0) slowestChunkAnswer_ = std::max(slowestChunkAnswer_, now - current.sentAt);
      return countMustBeExact_ && lastTaken_ > 1 ? Exchanged::InDoubt : Exchanged::Answered;
    }
    // Opened again since the report went out: the device went away and is
    // back, and its answer may have been lost meanwhile.
    if (!backAt && link.Connected() && link.Opens() != current.opensAtSend) backAt = now;
    if (backAt && now >= *backAt + kOwedAnswerAfterReturn) {
      EndWait();
      return Exchanged::AnswerLost;
    }
    // Up to the deadline, with a look at the device from the moment the reply
    // is late enough to tell, and meanwhile as often as it takes to see it
    // come back.
    const auto waited = std::chrono::duration_cast<milliseconds>(now - current.sentAt);
    auto until = std::min({current.deadline, current.sentAt + kStallReportAfter, now + kStallLookInterval});
    if (backAt) until = std::min(until, *backAt + kOwedAnswerAfterReturn);
    if (waited >= kStallReportAfter) TellWait(current, waited);
    // Not while a wait is told: its end comes with the answer, before the
    // next chunk.
    WaitForReply(std::chrono::ceil<milliseconds>(until - now), relay && chunkIndex_ != 0 && waitShown_.empty());
  }
}

std::string UsbJob::Named(const InFlight& report) const {
  if (report.what) return report.what;
  return "chunk " + std::to_string(report.chunk) + " of " + std::to_string(image_.Blocks() * kChunksPerBlock);
}

// The device away (whenever it is), or a reply late by kStallReportAfter:
// told once each time what the job waits for changes.
void UsbJob::TellWait(const InFlight& report, milliseconds waited) {
  const bool away = !sender_.Link().Connected();
  if (!away && waited < kStallReportAfter) return;
  std::string text = away ? UsbDeviceAwayWait(waitLimit_) : UsbLateReplyWait(Named(report), waitLimit_);
  if (text == waitShown_) return;
  waitShown_ = text;
  events_(JobEvent::Waiting(std::move(text), static_cast<std::uint32_t>(waited.count())));
}

void UsbJob::EndWait() {
  if (waitShown_.empty()) return;
  waitShown_.clear();
  events_(JobEvent::WaitOver());
}

// True when replies have come since the job last took them; takes them all
// (the state is the last one's), and a cancel's wake-up with them.
bool UsbJob::TakeReplies() {
  std::lock_guard lock(handOverMutex_);
  if (replies_ == taken_) return false;
  lastTaken_ = replies_ - taken_;
  taken_ = replies_;
  wakeAsked_ = false;
  return true;
}

// Until a reply waits untaken or a cancel asks, at most `limit`; with
// `relay`, the listener may meanwhile send chunks (RelayNextChunk).
void UsbJob::WaitForReply(milliseconds limit, bool relay) {
  std::unique_lock lock(handOverMutex_);
  relayArmed_ = relay;
  handedOver_.wait_for(lock, limit, [this] { return replies_ != taken_ || std::exchange(wakeAsked_, false); });
  relayArmed_ = false;
}

bool UsbJob::Refused() {
  std::lock_guard lock(handOverMutex_);
  return refused_;
}

// The data phase is through. Any reply now is one the device owed: the job
// had counted a surplus reply as an answer and the device held less than the
// job believed, so this can be no success.
const char* UsbJob::Finish() {
  const milliseconds quiet = std::clamp(2 * std::chrono::ceil<milliseconds>(slowestChunkAnswer_),
                                        kMinQuietAfterLastAnswer, kMaxQuietAfterLastAnswer);
  // Counted from the last answer taken: a reply that came since, even before
  // this wait began, is one too many.
  const auto deadline = Clock::now() + std::min(quiet, waitLimit_);
  for (;;) {
    if (Cancelled()) return Stopped();
    if (TakeReplies()) {
      state_ = UsbJobState::Abort;
      if (Refused()) {
        Fail(JobFailure::Refused, UsbRefusedReason(request_.kind, sizeAnnounced_, chunksSent_));
        return log_text::kUpdatingAbort;
      }
      Diagnose("the device answered once more after the last chunk: a doubled or late reply was "
               "counted as an answer, so the device may not hold the whole image");
      Fail(JobFailure::Protocol, UsbExtraAnswerReason());
      Log(log_text::kDeviceDoesNotAnswer);
      return log_text::kUpdatingAbort;
    }
    const auto now = Clock::now();
    if (now >= deadline) break;
    WaitForReply(std::chrono::ceil<milliseconds>(deadline - now), false);
  }
  state_ = UsbJobState::Success;
  if (bootLoader_) Log(log_text::kLineEnd);
  events_(JobEvent::ProgressPos(0));
  return log_text::kUpdateSuccess;
}

bool UsbJob::Cancelled() const { return cancel_ && cancel_->Cancelled(); }

const char* UsbJob::Stopped() {
  Diagnose("stopped on request");
  state_ = UsbJobState::Abort;
  return log_text::kUpdatingAbort;
}

const char* UsbJob::OutOfStep() {
  Diagnose("chunk " + std::to_string(chunksSent_) + " was answered with " + ReplyName(state_) +
           " instead of \"5\": the device is out of step with the image");
  Fail(JobFailure::Protocol, UsbOutOfStepReason(chunksSent_));
  state_ = UsbJobState::Abort;
  return log_text::kUpdatingAbort;
}

const char* UsbJob::NoProgress() {
  Diagnose("the device sent the job back " + std::to_string(kMaxRepliesWithoutData + 1) +
           " times in a row without taking image data, the last time with " + ReplyName(state_));
  Fail(JobFailure::Protocol, UsbNoProgressReason(kMaxRepliesWithoutData + 1, chunksSent_));
  state_ = UsbJobState::Abort;
  return log_text::kUpdatingAbort;
}

const char* UsbJob::SizeRequestInDoubt() {
  Diagnose("the device asked for the image size again after chunk " + std::to_string(chunksSent_) +
           ", but a reply more than the reports sent came with it: a doubled or late reply may have been "
           "taken for the request, and the device may have started the image over");
  Fail(JobFailure::Protocol, UsbOutOfStepReason(chunksSent_));
  state_ = UsbJobState::Abort;
  return log_text::kUpdatingAbort;
}

const char* UsbJob::AnswerLost() {
  Diagnose("the device went away and came back, and gave no answer within " +
           std::to_string(kOwedAnswerAfterReturn.count()) + " ms of being open again");
  Fail(JobFailure::AnswerLost, UsbAnswerLostReason(chunksSent_));
  state_ = UsbJobState::Abort;
  Log(log_text::kDeviceDoesNotAnswer);
  return log_text::kUpdatingAbort;
}

const char* UsbJob::DeviceGone() {
  Diagnose("no answer from the device within " + std::to_string(waitLimit_.count()) + " ms");
  Fail(JobFailure::NoAnswer, UsbNoAnswerReason(waitLimit_, !sender_.Link().Connected(), chunksSent_ > 0));
  state_ = UsbJobState::Abort;
  Log(log_text::kDeviceDoesNotAnswer);
  return log_text::kUpdatingAbort;
}

// From the copy of the reply the listener handed over with the wake-up.
std::string UsbJob::VersionLineOfReply() {
  std::array<std::uint8_t, kHidInputReportSize> reply;
  {
    std::lock_guard lock(handOverMutex_);
    reply = reply_;
  }
  return VersionLine(VersionText(reply));
}

}  // namespace corvane
