#include "station/station.h"

#include <QDateTime>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <algorithm>

#include "hid/hid_bus.h"
#include "jobs/failure_reasons.h"
#include "jobs/job_cancel.h"
#include "jobs/usb_protocol.h"
#include "report/report_record.h"
#include "report/report_writer.h"
#include "serial/port_names.h"
#include "serial/serial_link.h"
#include "station/retry_policy.h"

namespace corvane::station {

namespace {

using Clock = std::chrono::steady_clock;

// Where a socket's unit is in its round.
enum class Phase {
  Armed,     // no unit: the next one that arrives is flashed
  Busy,      // a job runs on the unit
  Occupied,  // the unit's last job has ended and the unit is still there
};

struct Socket {
  SocketStatus status;
  LinkKind link = LinkKind::Serial;
  Phase phase = Phase::Armed;
  // USB: the path the unit is at (fixed for a named socket); "" while none is.
  std::string usbPath;
  // USB: the socket is a place of every-unit mode (a port chain, or a path
  // where the system names no chain).
  std::string place;
  HidPlacement placement;
  // The serial number of the last unit that passed here: that unit coming back
  // (it rebooted) is not flashed again.
  std::string passedSerial;
  // USB: the unit left while its job ran and has not come back.
  bool unitGone = false;
  std::unique_ptr<Session> session;
  std::shared_ptr<JobCancel> cancel;
  JobRequest request;
  std::unique_ptr<report::ReportCollector> collector;
  QDateTime start;
  JobFailure failure = JobFailure::None;
  bool updating = false;
  std::uint32_t progressMax = 0;
  Clock::time_point rangeSetAt;
  // Serial: the greeting of the port, on a thread of its own while it runs:
  // a QThread, as the port's Qt side watches its descriptor through Qt and
  // warns on every open from a thread Qt does not know.
  std::unique_ptr<QTimer> greetTimer;
  std::unique_ptr<QThread> probe;
  bool probing = false;
  Clock::time_point greetedAt;  // when the last greeting began
};

// The first line of a log text as a log box shows it, without its line end.
std::string LogLine(const std::string& text) {
  std::string line = VisibleLogText(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

}  // namespace

class Station::Impl {
 public:
  Impl(Station& owner, StationSetup setup, StationParts parts)
      : owner_(owner), setup_(std::move(setup)), parts_(std::move(parts)),
        runId_(parts_.runId.empty() ? report::NewRunId() : parts_.runId) {
    for (const std::string& port : setup_.ports) {
      auto socket = std::make_unique<Socket>();
      socket->link = LinkKind::Serial;
      socket->status.name = port;
      socket->status.description = DescribePort(ResolvePort(port));
      sockets_.push_back(std::move(socket));
    }
    for (const std::string& path : setup_.usbDevices) {
      auto socket = std::make_unique<Socket>();
      socket->link = LinkKind::Usb;
      socket->status.name = socket->status.description = path;
      socket->usbPath = path;
      sockets_.push_back(std::move(socket));
    }
    for (const auto& socket : sockets_) statuses_.push_back(socket->status);
  }

  ~Impl() {
    // Every job ends within its bounds; each greeting within a reply time-out.
    for (const auto& socket : sockets_) {
      if (socket->cancel) socket->cancel->Cancel();
      if (socket->probe) socket->probe->wait();
    }
    for (const auto& socket : sockets_) socket->session.reset();
  }

  void Start() {
    if (started_) return;
    started_ = true;
    startedAt_ = Clock::now();
    if (setup_.everyUsbUnit || !setup_.usbDevices.empty()) WatchUsb();
    for (std::size_t i = 0; i < sockets_.size(); ++i)
      if (sockets_[i]->link == LinkKind::Serial) StartGreeting(i);
  }

  void Stop() {
    if (!started_ || stopping_) return;
    stopping_ = true;
    for (const auto& socket : sockets_) {
      if (socket->greetTimer) socket->greetTimer->stop();
      if (socket->phase == Phase::Busy && socket->cancel) socket->cancel->Cancel();
    }
    // A record still waiting for the report's lock is given up: a stop is
    // obeyed now, not once another program lets go.
    if (parts_.writer) parts_.writer->Stop();
    EndWhenDone();
  }

  bool Running() const { return started_ && !stopped_; }
  const std::vector<SocketStatus>& Sockets() const { return statuses_; }

  StationTally Tally() const {
    StationTally tally = tally_;
    if (started_) tally.elapsed = (stopped_ ? stoppedAt_ : Clock::now()) - startedAt_;
    return tally;
  }

 private:
  // --- USB: arrivals and removals on a bus of the station's own.

  void WatchUsb() {
    watchBus_ = parts_.sessionOptions().hidBus;
    if (const int descriptor = watchBus_->ChangeDescriptor(); descriptor >= 0) {
      changes_ = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read, &context_);
      QObject::connect(changes_.get(), &QSocketNotifier::activated, &context_, [this] { TakeUsbChanges(); });
    } else {
      // A bus that tells no changes is looked at every greeting interval.
      usbPoll_ = std::make_unique<QTimer>(&context_);
      QObject::connect(usbPoll_.get(), &QTimer::timeout, &context_, [this] { PollUsb(); });
      usbPoll_->start(parts_.greetInterval);
    }
    // The units present now arrive first.
    for (const std::string& path : watchBus_->Enumerate()) {
      present_.push_back(path);
      OnUsbArrival(path);
    }
  }

  void TakeUsbChanges() {
    for (const HidDeviceChange& change : watchBus_->TakeChanges()) {
      if (change.event == HidDeviceEvent::Arrival) {
        present_.push_back(change.path);
        OnUsbArrival(change.path);
      } else {
        std::erase(present_, change.path);
        OnUsbRemoval(change.path);
      }
    }
  }

  void PollUsb() {
    const std::vector<std::string> now = watchBus_->Enumerate();
    const std::vector<std::string> before = present_;
    present_ = now;
    for (const std::string& path : before)
      if (std::find(now.begin(), now.end(), path) == now.end()) OnUsbRemoval(path);
    for (const std::string& path : now)
      if (std::find(before.begin(), before.end(), path) == before.end()) OnUsbArrival(path);
  }

  bool UsbPresent(const std::string& path) const {
    return std::find(present_.begin(), present_.end(), path) != present_.end();
  }

  void OnUsbArrival(const std::string& path) {
    if (stopping_) return;
    // Only a unit in its boot loader is one to flash: the same unit running
    // its application (after a flash) is another device.
    const std::optional<HidAttributes> attributes = watchBus_->ReadAttributes(path);
    if (!attributes || !IsTargetDevice(*attributes)) return;
    const HidPlacement placement = watchBus_->Placement(path);
    const std::optional<std::size_t> index = UsbSocketFor(path, placement);
    if (!index) return;
    Socket& socket = *sockets_[*index];
    if (socket.phase == Phase::Busy) {
      socket.unitGone = false;  // back under its job, which takes it up again
      return;
    }
    if (socket.phase == Phase::Occupied) return;
    socket.usbPath = path;
    socket.placement = placement;
    if (!placement.serialNumber.empty() && placement.serialNumber == socket.passedSerial) {
      // The unit that passed here, back after a reboot: never flashed twice.
      socket.phase = Phase::Occupied;
      return;
    }
    socket.status.unitSerial = placement.serialNumber;
    StartUnit(*index);
  }

  void OnUsbRemoval(const std::string& path) {
    for (std::size_t i = 0; i < sockets_.size(); ++i) {
      Socket& socket = *sockets_[i];
      if (socket.link != LinkKind::Usb || socket.usbPath != path) continue;
      if (socket.phase == Phase::Busy) {
        socket.unitGone = true;
      } else if (socket.phase == Phase::Occupied) {
        Arm(i);
      }
    }
  }

  // The socket a USB unit at `path` is in: a named one, or in every-unit mode
  // the one at its place, made when the place is new.
  std::optional<std::size_t> UsbSocketFor(const std::string& path, const HidPlacement& placement) {
    for (std::size_t i = 0; i < sockets_.size(); ++i) {
      const Socket& socket = *sockets_[i];
      if (socket.link == LinkKind::Usb && socket.place.empty() && socket.usbPath == path) return i;
    }
    if (!setup_.everyUsbUnit) return std::nullopt;
    const std::string chain = report::PortChain(placement);
    const std::string place = chain.empty() ? path : chain;
    for (std::size_t i = 0; i < sockets_.size(); ++i)
      if (sockets_[i]->place == place) return i;
    auto socket = std::make_unique<Socket>();
    socket->link = LinkKind::Usb;
    socket->place = place;
    socket->status.name = place;
    socket->status.description = chain.empty() ? path : chain + " (" + path + ")";
    sockets_.push_back(std::move(socket));
    statuses_.push_back(sockets_.back()->status);
    Changed(sockets_.size() - 1);
    return sockets_.size() - 1;
  }

  // --- Serial: the port greeted until a unit answers, and until it no longer does.

  void StartGreeting(std::size_t index) {
    Socket& socket = *sockets_[index];
    socket.greetTimer = std::make_unique<QTimer>(&context_);
    socket.greetTimer->setSingleShot(true);
    QObject::connect(socket.greetTimer.get(), &QTimer::timeout, &context_, [this, index] { Greet(index); });
    Greet(index);
  }

  void Greet(std::size_t index) {
    Socket& socket = *sockets_[index];
    if (stopping_ || socket.phase == Phase::Busy || socket.probing) return;
    if (socket.probe) socket.probe->wait();  // it has posted its answer: it is over
    socket.probing = true;
    socket.greetedAt = Clock::now();
    const ResolvedPort port = ResolvePort(socket.status.name);
    if (!greetPorts_) greetPorts_ = parts_.sessionOptions().serialPorts;  // taken once, not a bus each second
    socket.probe.reset(QThread::create([this, index, device = port.device, description = DescribePort(port),
                                        ports = greetPorts_] {
      // The job's first step alone, at the rate every job starts at.
      SerialLink link(ports);
      bool answered = false;
      if (link.Open(description, device)) {
        answered = link.Greet() == kHelloReply;
        link.Close();
      }
      QMetaObject::invokeMethod(&context_, [this, index, answered] { OnGreeted(index, answered); },
                                Qt::QueuedConnection);
    }));
    socket.probe->start();
  }

  void OnGreeted(std::size_t index, bool answered) {
    Socket& socket = *sockets_[index];
    socket.probing = false;
    if (stopping_) {
      EndWhenDone();
      return;
    }
    if (socket.phase == Phase::Armed && answered) {
      StartUnit(index);
      return;
    }
    if (socket.phase == Phase::Occupied && !answered) Arm(index);
    // Every interval from the last greeting's start: one that waited out its
    // answer (a port with no unit on it) has been listening all that time,
    // and a unit plugged meanwhile is not kept waiting a whole interval more.
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - socket.greetedAt);
    socket.greetTimer->start(std::max(parts_.greetInterval - spent, std::chrono::milliseconds(0)));
  }

  // --- One unit's attempts.

  void Arm(std::size_t index) {
    Socket& socket = *sockets_[index];
    socket.phase = Phase::Armed;
    if (socket.link == LinkKind::Usb && socket.place.empty()) {
      // A named socket keeps its path.
    } else if (socket.link == LinkKind::Usb) {
      socket.usbPath.clear();
    }
    SocketStatus& status = socket.status;
    status.state = SocketState::Waiting;
    status.unitSerial.clear();
    status.percent = 0;
    status.timeLeft.reset();
    status.reason.clear();
    status.attempt = 0;
    Changed(index);
  }

  void StartUnit(std::size_t index) {
    Socket& socket = *sockets_[index];
    socket.status.attempt = 0;
    socket.status.log.clear();
    StartAttempt(index);
  }

  void StartAttempt(std::size_t index) {
    Socket& socket = *sockets_[index];
    if (!socket.session) {
      socket.session = std::make_unique<Session>(parts_.sessionOptions());
      if (socket.link == LinkKind::Usb) socket.session->StartUsbLink();
    }
    socket.phase = Phase::Busy;
    socket.unitGone = false;
    socket.failure = JobFailure::None;
    socket.updating = false;
    socket.progressMax = 0;
    SocketStatus& status = socket.status;
    ++status.attempt;
    status.state = SocketState::Flashing;
    status.percent = 0;
    status.timeLeft.reset();
    status.reason.clear();
    if (status.attempt > 1) status.log.clear();
    Changed(index);

    socket.request = RequestFor(socket);
    socket.collector = std::make_unique<report::ReportCollector>(report::ReadImageFacts(setup_.imagePath));
    socket.cancel = std::make_shared<JobCancel>();
    socket.start = QDateTime::currentDateTime();
    ++running_;
    const bool started = socket.session->Start(
        socket.request, &context_, [this, index](const JobEvent& event) { OnJobEvent(index, event); }, socket.cancel);
    if (!started) {
      // Refused before a job began: what it said has been said, but no
      // Finished comes.
      OnJobEvent(index, JobEvent::Finished(false));
    } else if (socket.link == LinkKind::Usb) {
      const HidLink& link = socket.session->Hid();
      socket.usbPath = link.DevicePath();
      socket.placement = link.Bus().Placement(link.DevicePath());
      if (!socket.placement.serialNumber.empty()) status.unitSerial = socket.placement.serialNumber;
    }
  }

  JobRequest RequestFor(const Socket& socket) const {
    JobRequest request;
    request.kind = setup_.kind;
    request.link = socket.link;
    request.imagePath = setup_.imagePath;
    if (socket.link == LinkKind::Serial) {
      const ResolvedPort port = ResolvePort(socket.status.name);
      request.portName = socket.status.name;
      request.portDevice = port.device;
      request.portDescription = DescribePort(port);
      request.baudRate = setup_.baudRate;
    } else {
      request.usbDevicePath = socket.usbPath;
    }
    return request;
  }

  void OnJobEvent(std::size_t index, const JobEvent& event) {
    Socket& socket = *sockets_[index];
    socket.collector->OnJobEvent(event);
    SocketStatus& status = socket.status;
    bool changed = false;
    switch (event.type) {
      case JobEvent::Type::Log:
        status.log.push_back(LogLine(event.text));
        changed = true;
        break;
      case JobEvent::Type::ProgressRange:
        socket.progressMax = event.value;
        socket.rangeSetAt = Clock::now();
        break;
      case JobEvent::Type::ProgressPos:
        if (socket.progressMax > 0 && event.value > 0) {
          status.percent = static_cast<int>(std::min<std::uint64_t>(100, event.value * 100ull / socket.progressMax));
          // The blocks before this one took their time; the rest take theirs.
          if (event.value > 1) {
            const auto spent = Clock::now() - socket.rangeSetAt;
            const auto left = spent * (socket.progressMax - event.value + 1) / (event.value - 1);
            status.timeLeft = std::chrono::duration_cast<std::chrono::seconds>(left);
          }
          changed = true;
        }
        break;
      case JobEvent::Type::Diagnosis:
        if (event.note == JobEvent::Note::Reason) {
          socket.failure = event.failure;
          if (status.reason.empty()) status.reason = event.text;
        }
        break;
      case JobEvent::Type::Updating:
        socket.updating = true;
        break;
      case JobEvent::Type::Waiting:
      case JobEvent::Type::ImageRead:
        break;
      case JobEvent::Type::Finished:
        break;
    }
    if (owner_.onJobEvent) owner_.onJobEvent(index, event);
    if (event.type == JobEvent::Type::Finished) {
      OnAttemptEnded(index, event.succeeded);
    } else if (changed) {
      Changed(index);
    }
  }

  void OnAttemptEnded(std::size_t index, bool succeeded) {
    Socket& socket = *sockets_[index];
    --running_;
    const bool interrupted = !succeeded && socket.cancel->Cancelled();
    // A unit that went away during its job and has not come back cannot be
    // tried again: there is nothing to flash.
    const bool unitGone = socket.link == LinkKind::Usb && (socket.unitGone || !UsbPresent(socket.usbPath));
    WriteRecord(index, succeeded ? "success" : interrupted ? "interrupted" : "failed");
    SocketStatus& status = socket.status;
    status.timeLeft.reset();
    if (succeeded) {
      status.percent = 100;
      status.state = SocketState::Passed;
      socket.passedSerial = status.unitSerial;
      ++tally_.passed;
      ++unitsDone_;
    } else if (interrupted) {
      status.state = SocketState::Failed;
      if (status.reason.empty()) status.reason = "interrupted";
    } else if (!stopping_ && !LimitReached() && !unitGone &&
               AnotherAttempt(socket.failure, status.attempt, setup_.retries)) {
      if (owner_.onNotice)
        owner_.onNotice(index, "attempt " + std::to_string(status.attempt) + " failed (" + status.reason +
                                   "); trying again from the start");
      StartAttempt(index);
      return;
    } else {
      status.state = SocketState::Failed;
      if (status.reason.empty()) status.reason = "failed";
      ++tally_.failed;
      ++unitsDone_;
    }
    // The socket is armed again once the unit has gone.
    socket.phase = Phase::Occupied;
    if (unitGone) {
      socket.phase = Phase::Armed;
      if (!socket.place.empty()) socket.usbPath.clear();
    }
    Changed(index);
    if (LimitReached()) stopping_ = true;
    if (stopping_) {
      EndWhenDone();
    } else if (socket.link == LinkKind::Serial) {
      socket.greetTimer->start(parts_.greetInterval);
    }
  }

  bool LimitReached() const { return setup_.unitLimit && unitsDone_ >= *setup_.unitLimit; }

  void WriteRecord(std::size_t index, const char* result) {
    if (!parts_.writer) return;
    Socket& socket = *sockets_[index];
    const QDateTime end = socket.collector->End().value_or(QDateTime::currentDateTime());
    report::ReportRecord record =
        report::FinishedRecord(socket.status.name, socket.request, *socket.collector, socket.start, end, result);
    if (socket.link == LinkKind::Usb) {
      if (!socket.usbPath.empty()) record.device = socket.usbPath;
      record.placement = socket.placement;
    }
    record.runId = runId_;
    record.station = setup_.stationName;
    record.attempt = socket.status.attempt;
    ++recordsPending_;
    parts_.writer->Add(report::ReportLine(record), [this, index](bool written, const std::string& lost) {
      --recordsPending_;
      if (!written) {
        ++tally_.recordsLost;
        if (owner_.onNotice) owner_.onNotice(index, lost);
      }
      if (stopping_) EndWhenDone();
    });
  }

  // Once stopping: onStopped when no job runs, no greeting is out and every
  // record has been written (or given up).
  void EndWhenDone() {
    if (stopped_ || running_ > 0 || recordsPending_ > 0) return;
    for (const auto& socket : sockets_)
      if (socket->probing) return;
    stopped_ = true;
    stoppedAt_ = Clock::now();
    for (const auto& socket : sockets_)
      if (socket->greetTimer) socket->greetTimer->stop();
    if (usbPoll_) usbPoll_->stop();
    changes_.reset();
    // Told from the event loop, never from inside the caller's own Stop().
    QTimer::singleShot(0, &context_, [this] {
      if (owner_.onStopped) owner_.onStopped();
    });
  }

  void Changed(std::size_t index) {
    statuses_[index] = sockets_[index]->status;
    if (owner_.onSocketChanged) owner_.onSocketChanged(index);
  }

  Station& owner_;
  const StationSetup setup_;
  const StationParts parts_;
  const std::string runId_;
  // Receives the jobs' events and the greetings' answers; outlives the
  // sockets, whose timers and sessions' inboxes are its children.
  QObject context_;
  std::vector<std::unique_ptr<Socket>> sockets_;
  std::vector<SocketStatus> statuses_;
  SerialLink::PortFactory greetPorts_;  // the serial ports the greetings open
  std::shared_ptr<HidBus> watchBus_;
  std::unique_ptr<QSocketNotifier> changes_;
  std::unique_ptr<QTimer> usbPoll_;
  std::vector<std::string> present_;  // the USB paths on the bus now
  bool started_ = false;
  bool stopping_ = false;
  bool stopped_ = false;
  Clock::time_point startedAt_;
  Clock::time_point stoppedAt_;
  std::size_t running_ = 0;
  std::size_t recordsPending_ = 0;
  unsigned unitsDone_ = 0;
  StationTally tally_;
};

Station::Station(StationSetup setup, StationParts parts)
    : impl_(std::make_unique<Impl>(*this, std::move(setup), std::move(parts))) {}
Station::~Station() = default;
void Station::Start() { impl_->Start(); }
void Station::Stop() { impl_->Stop(); }
bool Station::Running() const { return impl_->Running(); }
const std::vector<SocketStatus>& Station::Sockets() const { return impl_->Sockets(); }
StationTally Station::Tally() const { return impl_->Tally(); }

}  // namespace corvane::station
