#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>

#include "jobs/image_file.h"
#include "jobs/job_cancel.h"
#include "jobs/job_event.h"
#include "jobs/job_request.h"
#include "jobs/usb_protocol.h"

namespace corvane {

// The longest a job listens for a surplus reply after the answer to the last
// chunk, before it reports success.
inline constexpr std::chrono::milliseconds kMaxQuietAfterLastAnswer{500};

// The device may send the job back a step: a "6" asks for the image size
// again (also in the middle of the image, after which the job carries on
// where it was), a "2" for the choice of image. It takes image data in
// between. This many such replies in a row without a "5" end the job with a
// reason, as a device that asks for ever would keep it running for ever. The
// exchange before the first chunk takes three of them at most (a version
// report, a "2", a "6"), which leaves room for three more requests there, and
// for six in a row in the middle of the image.
inline constexpr int kMaxRepliesWithoutData = 6;

// A device that goes away after a report and comes back owes its answer, but
// the kernel drops what a device sends while no one has its node open, so the
// answer may never come, and the report cannot be sent again safely (a chunk
// carries no number). Once the device is back and open, this long without an
// answer ends the job with that reason: far above an answer's few ms, and a
// device that does give its owed answer gives it at once.
inline constexpr std::chrono::milliseconds kOwedAnswerAfterReturn{1000};

// A send that takes this long (a write the device does not take, or a wait for
// it to come back) is a wait worth a detail: a report normally goes out in
// well under a millisecond.
inline constexpr std::chrono::milliseconds kSlowSendWorthTelling{250};

// A USB upgrade job: a state machine moved by the device's replies. Run()
// goes through it on the calling thread, sending each report and waiting for
// the answer; OnReport() takes each report the HID listener reads, on the
// listener's thread, and hands the replies on to Run(). Within a block the
// listener sends the next chunk itself when the answer is a plain "5" (see
// RelayNextChunk), so the job's thread wakes once a block, not once a chunk.
// Every send and every wait for a reply is bounded by `waitLimit`; past it
// the job logs "Error: Device does not answer!!!" and aborts. A cancel ends a
// wait at once.
class UsbJob {
 public:
  UsbJob(const JobRequest& request, UsbSender& sender, JobEvents events,
         std::chrono::milliseconds waitLimit = kHidDeviceWaitLimit, JobCancel* cancel = nullptr);
  UsbJob(const UsbJob&) = delete;
  UsbJob& operator=(const UsbJob&) = delete;

  // True when the job ended with "Update Success.".
  bool Run();

  // One report as read, report-id byte first. Only replies reach the job, and
  // only while it runs: anything else, and everything before Run() begins or
  // after it ends, is dropped. The job's state follows the reply (see
  // StateForReply); in application mode a version report and a refusal also
  // go to the log, at once. While the job sleeps on the answer to a chunk
  // with a successor in its block, a lone "5" has the next chunk sent from
  // here, without waiting (see RelayNextChunk). The caller keeps the job
  // alive until the call has returned.
  void OnReport(std::span<const std::uint8_t> report);

 private:
  // InDoubt: a surplus reply while the count must be exact.
  // AnswerLost: the device went away after the report and came back without
  // its answer.
  enum class Exchanged { Answered, Refused, NoAnswer, Cancelled, InDoubt, AnswerLost };

  using Clock = std::chrono::steady_clock;

  // The report the job waits on an answer to: the one sent last, by the job
  // or by the listener's relay.
  struct InFlight {
    Clock::time_point sentAt;    // as its send began
    Clock::time_point deadline;  // for its answer: the wait limit after it went out
    std::uint32_t opensAtSend = 0;
    const char* what = nullptr;  // names a report other than a chunk: "the image size"
    std::uint32_t chunk = 0;     // else the chunk's number, from 1
  };

  const char* RunSteps();
  // `what` names the report for the Waiting events; nullptr for the chunk
  // numbered chunksSent_.
  template <typename Send>
  Exchanged Exchange(const char* what, const Send& send);
  // The report's name in the Waiting events and details: "chunk 3 of 16".
  std::string Named(const InFlight& report) const;
  void TellWait(const InFlight& report, std::chrono::milliseconds waited);
  void EndWait();
  bool TakeReplies();
  void WaitForReply(std::chrono::milliseconds limit, bool relay);
  bool RelayNextChunk();
  bool Refused();
  const char* Finish();
  bool Cancelled() const;
  const char* Stopped();
  const char* OutOfStep();
  const char* NoProgress();
  const char* SizeRequestInDoubt();
  const char* DeviceGone();
  const char* AnswerLost();
  std::string VersionLineOfReply();
  void Log(std::string text) { events_(JobEvent::Log(std::move(text))); }
  void Diagnose(std::string detail) { events_(JobEvent::Diagnosis(std::move(detail))); }
  void Fail(JobFailure failure, std::string reason) {
    reasonGiven_ = true;
    events_(JobEvent::Reason(std::move(reason), failure));
  }

  const JobRequest request_;
  const bool bootLoader_;
  UsbSender& sender_;
  const JobEvents events_;
  const std::chrono::milliseconds waitLimit_;
  JobCancel* const cancel_;
  ImageFile image_;

  // The hand-over point between the listener and the job.
  std::atomic<UsbJobState> state_{UsbJobState::Start};
  // Held by the listener while it hands a reply over (state, copy, count,
  // wake) and by the job while it starts and ends, so no reply lands outside
  // the job's run.
  std::mutex handOverMutex_;
  bool running_ = false;
  // The report of the reply last handed over; the job reads it after waking
  // (the version line).
  std::array<std::uint8_t, kHidInputReportSize> reply_{};
  // Replies handed over since the job started. The job counts the replies it
  // has taken: one more than that answers its last report, and any beyond are
  // surplus (a doubled or late reply), which never counts for a report sent
  // after it came.
  std::uint64_t replies_ = 0;
  // Latched when a refusal is handed over: it ends the job even when a later
  // reply has replaced the state.
  bool refused_ = false;
  // Told after each reply handed over (and on a cancel), outside the mutex:
  // a job woken under it would at once sleep again on the mutex.
  std::condition_variable handedOver_;
  // A cancel's wake-up, taken by the wait it ends; cleared with the replies
  // taken.
  bool wakeAsked_ = false;
  // Set by the job only while it sleeps on the answer to a chunk that has a
  // successor in block_: the listener may then send that successor itself.
  // Each wake-up of the job clears it, so the relay never runs while the job
  // is awake, and the job finds what it left under the mutex.
  bool relayArmed_ = false;

  // The job's own, on its thread; the ones marked "relay" the listener's too
  // while the relay is armed, under handOverMutex_.
  bool reasonGiven_ = false;
  // The Waiting event last told, "" when none is in force.
  std::string waitShown_;
  bool sizeAnnounced_ = false;
  // Steps taken on replies other than "5" since the last "5".
  int repliesWithoutData_ = 0;
  std::uint32_t blockCounter_ = 0;
  std::size_t chunkIndex_ = 0;   // relay
  std::uint32_t chunksSent_ = 0; // relay
  InFlight inFlight_;            // relay
  std::uint64_t taken_ = 0;      // relay; under handOverMutex_
  // How many replies the last exchange took for its answer.
  std::uint64_t lastTaken_ = 0;
  // Set once the device has asked for the size again in the middle of the
  // image. A late copy of the "6" that answered the choice of image looks just
  // like that request, and the device, not having asked, may then start the
  // image over; its real answers then come one report behind. So from there
  // on a surplus reply, which a doubled or late one is, ends the job.
  bool countMustBeExact_ = false;
  Clock::duration slowestChunkAnswer_{};  // relay
  // Zero at first: past the end of a one-block image the device gets zeros.
  std::array<std::uint8_t, kBlockSize> block_{};
};

}  // namespace corvane
