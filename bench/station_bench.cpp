// A production line's station: S sockets (default 8) and U units (default
// 40) plugged in a scripted sequence: the sockets filled one after another,
// each unit pulled a little after its socket shows it passed, the next one
// plugged into that socket a little after. For each unit it takes the time
// in its socket (plugged -> the socket shows it passed) and, within it, the
// time from the unit's first answer (the socket shows it flashing: a serial
// greeting answered, a USB arrival) to passed; both against one unit's flash
// alone (one socket, the same image and device pace, first answer ->
// passed). On serial, simulated units on pseudo-terminals taking real line
// time at 115200 baud; on the virtual HID bus, units that answer each report
// 2 ms after it comes, as a full-speed device does.
//
// The station runs here, on this program's event loop, as corvane-flash
// --watch runs it: its sockets' changes are timed on its own thread as they
// happen, where corvane-flash's output shows no job's start (a serial job's
// first log line comes seconds into it). Each unit is a corvane-devsim
// process of its own: started to plug it, stopped to pull it. Serial sockets
// are COM101... of a port map in a folder of the bench's own (no COMn the
// system falls back on, /dev/ttyS100..., is there), two ways:
//  - serial:  the unit brings its port (its own USB serial adapter): while no
//             unit is plugged the name stands for nothing, and a greeting
//             fails at once;
//  - fixture: the port stays (an RS232 fixture): while no unit is plugged
//             the name stands for a pseudo-terminal on which nothing answers,
//             and a greeting waits for its answer as long as a job would.
//
// Usage: corvane_station_bench [UNITS [SOCKETS [SERIAL_KIB [USB_KIB [ALONE_UNITS]]]]]
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "hid/virtual_hid_bus.h"
#include "platform/config_paths.h"
#include "serial/system_serial_port.h"
#include "station/station.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using corvane::station::SocketState;

constexpr int kSerialBaud = 115200;
constexpr int kUsbReplyDelayMs = 2;
// The operator's hands: a unit pulled this long after its socket shows it
// passed, the next one plugged this long after the pull and up to
// kPlugSpreadMs more (a hand is no metronome, and a serial socket's greetings
// come every second: plugs in step with them would all wait the longest), or
// as long after the socket shows it waiting again when that comes later (a
// swap the station has not seen would leave the new unit unflashed); at the
// start the sockets are filled one after another the same way.
constexpr auto kPullAfter = 500ms;
constexpr auto kPlugAfter = 500ms;
constexpr int kPlugSpreadMs = 1000;
// A run that has not ended by then is reported as such.
constexpr auto kUnitTimeLimit = 120s;

// What one link's station and units are.
struct LinkSetup {
  const char* name;
  const char* note;       // the image and the device's pace
  std::string busFolder;  // the virtual HID bus the station's sessions use
  // The station's setup for `sockets` sockets.
  std::function<corvane::station::StationSetup(int sockets)> makeSetup;
  // corvane-devsim's arguments for a unit in socket `socket` (from 0).
  std::function<QStringList(int socket)> unitArguments;
  // The station's name for socket `socket`.
  std::function<std::string(int socket)> socketName;
  // Called when socket `socket` is to have no unit (at the start, and just
  // before a unit is pulled); none: nothing is left of a socket without one.
  std::function<void(int socket)> emptySocket;
};

struct UnitTimes {
  int socket = 0;
  std::optional<Clock::time_point> plugged, answered, ended;
  bool passed = false;
};

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// One simulated unit in its socket: a corvane-devsim process, plugged once it
// has said where it is, pulled when stopped.
class PluggedUnit {
 public:
  PluggedUnit(const QStringList& arguments, std::function<void()> onPlugged, std::function<void()> onPulled) {
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, &process_, [this, onPlugged] {
      if (!process_.canReadLine() || plugged_) return;
      plugged_ = true;
      onPlugged();
    });
    QObject::connect(&process_, &QProcess::finished, &process_, [this, onPulled] {
      if (!plugged_)
        std::fprintf(stderr, "corvane-devsim did not start: %s\n", process_.readAllStandardError().constData());
      onPulled();
    });
    process_.start(CORVANE_DEVSIM_BINARY, arguments);
  }
  ~PluggedUnit() {
    process_.disconnect();
    process_.kill();
    process_.waitForFinished(5000);
  }
  void Pull() { process_.terminate(); }

 private:
  QProcess process_;
  bool plugged_ = false;
};

// The scripted sequence on one station until every unit has ended and gone.
class Line {
 public:
  Line(const LinkSetup& link, int sockets, int units)
      : link_(link), units_(units), sockets_(static_cast<std::size_t>(sockets)) {
    corvane::station::StationParts parts;
    const std::string bus = link.busFolder;
    parts.sessionOptions = [bus] {
      return corvane::SessionOptions(corvane::MakeVirtualHidBus(bus), corvane::MakeSystemSerialPort);
    };
    parts.runId = "station-bench";
    station_ = std::make_unique<corvane::station::Station>(link.makeSetup(sockets), std::move(parts));
    station_->onSocketChanged = [this](std::size_t index) { OnSocketChanged(index); };
    station_->onStopped = [] { QCoreApplication::quit(); };
    if (link.emptySocket)
      for (int socket = 0; socket < sockets; ++socket) link.emptySocket(socket);
  }

  // False when the run did not end within its limit.
  bool Run() {
    station_->Start();
    std::chrono::milliseconds at{0};
    for (std::size_t socket = 0; socket < sockets_.size(); ++socket) {
      QTimer::singleShot(at, &context_, [this, socket] { Plug(socket); });
      at += PlugDelay();
    }
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [this] {
      timedOut_ = true;
      Finish();
    });
    limit.start(kUnitTimeLimit * std::max(1, units_ / static_cast<int>(sockets_.size()) + 1));
    QCoreApplication::exec();
    return !timedOut_;
  }

  // The units' times, in the order they were plugged.
  const std::vector<UnitTimes>& Units() const { return times_; }

 private:
  struct Socket {
    std::unique_ptr<PluggedUnit> unit;
    std::optional<std::size_t> current;  // index in times_ of the unit in it
    bool pulled = true;                  // the last unit has gone (its process ended)
    std::optional<Clock::time_point> pulledAt;
    bool plugDue = false;                // the next unit is on its way
    bool waiting = true;                 // the station shows the socket waiting
  };

  void Plug(std::size_t socket) {
    if (plugged_ >= units_ || finishing_) return;
    ++plugged_;
    Socket& place = sockets_[socket];
    place.current = times_.size();
    place.pulled = false;
    place.waiting = false;
    place.plugDue = false;
    times_.push_back({static_cast<int>(socket)});
    const std::size_t unit = *place.current;
    place.unit = std::make_unique<PluggedUnit>(
        link_.unitArguments(static_cast<int>(socket)),
        [this, unit] {
          // The station may have seen the unit before its path came down the
          // pipe: it cannot have been plugged later than that.
          UnitTimes& times = times_[unit];
          const Clock::time_point now = Clock::now();
          times.plugged = times.answered ? std::min(now, *times.answered) : now;
        },
        [this, socket] { OnPulled(socket); });
  }

  void OnSocketChanged(std::size_t index) {
    const corvane::station::SocketStatus& status = station_->Sockets()[index];
    const auto socket = SocketNamed(status.name);
    if (!socket) return;
    Socket& place = sockets_[*socket];
    place.waiting = status.state == SocketState::Waiting;
    if (place.waiting) {
      if (place.pulledAt && place.pulled) PlugLater(*socket);
      return;
    }
    if (!place.current) return;
    UnitTimes& unit = times_[*place.current];
    const Clock::time_point now = Clock::now();
    if (status.state == SocketState::Flashing && !unit.answered) unit.answered = now;
    if ((status.state == SocketState::Passed || status.state == SocketState::Failed) && !unit.ended) {
      unit.ended = now;
      unit.passed = status.state == SocketState::Passed;
      ++ended_;
      QTimer::singleShot(kPullAfter, &context_, [this, socket = *socket] { Pull(socket); });
    }
  }

  void Pull(std::size_t socket) {
    if (link_.emptySocket) link_.emptySocket(static_cast<int>(socket));
    sockets_[socket].unit->Pull();
  }

  void OnPulled(std::size_t socket) {
    Socket& place = sockets_[socket];
    place.pulled = true;
    place.pulledAt = Clock::now();
    place.current.reset();
    if (ended_ >= units_ && std::all_of(sockets_.begin(), sockets_.end(), [](const Socket& s) { return s.pulled; })) {
      Finish();
      return;
    }
    if (place.waiting) PlugLater(socket);
  }

  // The next unit into the free socket, once.
  void PlugLater(std::size_t socket) {
    Socket& place = sockets_[socket];
    if (place.plugDue) return;
    place.plugDue = true;
    QTimer::singleShot(PlugDelay(), &context_, [this, socket] { Plug(socket); });
  }

  std::chrono::milliseconds PlugDelay() {
    return kPlugAfter + std::chrono::milliseconds(std::uniform_int_distribution<int>(0, kPlugSpreadMs)(hand_));
  }

  std::optional<std::size_t> SocketNamed(const std::string& name) const {
    for (std::size_t socket = 0; socket < sockets_.size(); ++socket)
      if (link_.socketName(static_cast<int>(socket)) == name) return socket;
    return std::nullopt;
  }

  void Finish() {
    if (finishing_) return;
    finishing_ = true;
    station_->Stop();
  }

  const LinkSetup& link_;
  const int units_;
  // The timers' context: none of them fires once the line is gone.
  QObject context_;
  std::unique_ptr<corvane::station::Station> station_;
  std::vector<Socket> sockets_;
  std::vector<UnitTimes> times_;
  int plugged_ = 0;
  int ended_ = 0;
  bool finishing_ = false;
  bool timedOut_ = false;
  std::mt19937 hand_{7};  // the same script every run
};

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double Worst(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// The passed units' spans, from `from` to their end.
std::vector<double> Spans(const std::vector<UnitTimes>& units,
                          std::optional<Clock::time_point> UnitTimes::*from) {
  std::vector<double> spans;
  for (const UnitTimes& unit : units)
    if (unit.passed && unit.*from && unit.ended) spans.push_back(Seconds(*unit.ended - *(unit.*from)));
  return spans;
}

int PassedCount(const std::vector<UnitTimes>& units) {
  return static_cast<int>(std::count_if(units.begin(), units.end(), [](const UnitTimes& u) { return u.passed; }));
}

void Measure(const LinkSetup& link, int sockets, int units, int aloneUnits) {
  Line alone(link, 1, aloneUnits);
  const bool aloneEnded = alone.Run();
  Line line(link, sockets, units);
  const bool lineEnded = line.Run();

  const double aloneFlash = Median(Spans(alone.Units(), &UnitTimes::answered));
  const double alonePlugged = Median(Spans(alone.Units(), &UnitTimes::plugged));
  const std::vector<double> fromPlug = Spans(line.Units(), &UnitTimes::plugged);
  const std::vector<double> fromAnswer = Spans(line.Units(), &UnitTimes::answered);
  std::vector<double> waits;
  for (const UnitTimes& unit : line.Units())
    if (unit.plugged && unit.answered) waits.push_back(Seconds(*unit.answered - *unit.plugged));
  std::optional<Clock::time_point> first, last;
  for (const UnitTimes& unit : line.Units()) {
    if (unit.plugged && (!first || *unit.plugged < *first)) first = unit.plugged;
    if (unit.ended && (!last || *unit.ended > *last)) last = unit.ended;
  }
  const int ended = static_cast<int>(
      std::count_if(line.Units().begin(), line.Units().end(), [](const UnitTimes& u) { return u.ended.has_value(); }));
  const double perHour = first && last ? ended / Seconds(*last - *first) * 3600 : 0;

  std::printf("\n%s, %s: alone (1 socket, %d units, %d passed%s): flash %.3f s median (first answer -> passed), "
              "plug -> passed %.3f s median\n",
              link.name, link.note, aloneUnits, PassedCount(alone.Units()), aloneEnded ? "" : ", TIMED OUT",
              aloneFlash, alonePlugged);
  std::printf("%s: %d sockets, %d units plugged, %d passed, %d failed%s; plug -> first answer %.3f s median, "
              "%.3f s worst\n",
              link.name, sockets, static_cast<int>(line.Units().size()), PassedCount(line.Units()),
              ended - PassedCount(line.Units()), lineEnded ? "" : ", TIMED OUT", Median(waits), Worst(waits));
  std::printf("| link    | in socket from | alone flash | median  | worst   | median/alone | worst/alone | units/h |\n");
  std::printf("|---------|----------------|-------------|---------|---------|--------------|-------------|---------|\n");
  const auto row = [&](const char* from, const std::vector<double>& spans) {
    std::printf("| %-7s | %-14s | %9.3f s | %5.3f s | %5.3f s | %12.3f | %11.3f | %7.0f |\n", link.name, from,
                aloneFlash, Median(spans), Worst(spans), Median(spans) / aloneFlash, Worst(spans) / aloneFlash,
                perHour);
  };
  row("plug", fromPlug);
  row("first answer", fromAnswer);
  std::fflush(stdout);
}

// A fixture's port with no unit in it: a pseudo-terminal on which nothing
// answers. The greetings' bytes stay unread in it, one a greeting.
class EmptyPort {
 public:
  EmptyPort() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) path_ = ::ptsname(master_);
  }
  ~EmptyPort() {
    if (master_ >= 0) ::close(master_);
  }
  EmptyPort(const EmptyPort&) = delete;
  EmptyPort& operator=(const EmptyPort&) = delete;
  const std::string& Path() const { return path_; }

 private:
  int master_;
  std::string path_;
};

// Points `name` of the port map at `target` in one step: the station never
// finds the name missing (and a simulator leaving later removes only a link
// to its own line).
void PointPortAt(const std::string& name, const std::string& target) {
  const std::filesystem::path link = std::filesystem::path(corvane::PortMapFolder()) / name;
  const std::filesystem::path fresh = link.string() + ".new";
  std::error_code error;
  std::filesystem::remove(fresh, error);
  std::filesystem::create_symlink(target, fresh, error);
  std::filesystem::rename(fresh, link, error);
}

std::string ComName(int socket) { return "COM" + std::to_string(101 + socket); }

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int units = argc > 1 ? std::atoi(argv[1]) : 40;
  const int sockets = argc > 2 ? std::atoi(argv[2]) : 8;
  const std::size_t serialKib = argc > 3 ? std::stoul(argv[3]) : 32;
  const std::size_t usbKib = argc > 4 ? std::stoul(argv[4]) : 64;
  const int aloneUnits = argc > 5 ? std::atoi(argv[5]) : 3;
  if (units < 1 || sockets < 1 || sockets > 64 || aloneUnits < 1 || serialKib == 0 || usbKib == 0) {
    std::fprintf(stderr, "usage: %s [UNITS [SOCKETS (1-64) [SERIAL_KIB [USB_KIB [ALONE_UNITS]]]]]\n", argv[0]);
    return 2;
  }
  // The port map lives in a folder of the bench's own, which the station and
  // the simulators both read through this.
  char folderName[] = "/tmp/corvane-station-bench-XXXXXX";
  const std::string folder = mkdtemp(folderName);
  ::setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
  std::filesystem::create_directories(corvane::PortMapFolder());
  // The bus is there before the station looks, as a host's always is.
  const std::string busFolder = folder + "/bus";
  ::mkdir(busFolder.c_str(), 0700);
  const std::string serialImage = corvane::bench::MakeImage(serialKib * 1024);
  const std::string usbImage = corvane::bench::MakeImage(usbKib * 1024);
  char serialNote[96], usbNote[96];
  std::snprintf(serialNote, sizeof serialNote, "%zu KiB image at %d baud, line time paced", serialKib, kSerialBaud);
  std::snprintf(usbNote, sizeof usbNote, "%zu KiB image, %d ms per exchange", usbKib, kUsbReplyDelayMs);

  LinkSetup serial{"serial", serialNote};
  serial.busFolder = busFolder;
  serial.makeSetup = [&](int count) {
    corvane::station::StationSetup setup;
    setup.imagePath = serialImage;
    setup.baudRate = kSerialBaud;
    for (int socket = 0; socket < count; ++socket) setup.ports.push_back(ComName(socket));
    return setup;
  };
  serial.unitArguments = [](int socket) {
    return QStringList{"serial", "--link", QString::fromStdString(ComName(socket)), "--pace"};
  };
  serial.socketName = ComName;

  LinkSetup fixture = serial;
  fixture.name = "fixture";
  std::vector<std::unique_ptr<EmptyPort>> emptyPorts;
  for (int socket = 0; socket < sockets; ++socket) emptyPorts.push_back(std::make_unique<EmptyPort>());
  fixture.emptySocket = [&](int socket) { PointPortAt(ComName(socket), emptyPorts[socket]->Path()); };

  LinkSetup usb{"usb", usbNote};
  usb.busFolder = busFolder;
  usb.makeSetup = [&](int) {
    corvane::station::StationSetup setup;
    setup.imagePath = usbImage;
    setup.everyUsbUnit = true;
    return setup;
  };
  usb.unitArguments = [&](int socket) {
    return QStringList{"usb", "--bus", QString::fromStdString(busFolder), "--name",
                       "socket-" + QString::number(socket + 1), "--reply-delay", QString::number(kUsbReplyDelayMs)};
  };
  usb.socketName = [&](int socket) { return busFolder + "/socket-" + std::to_string(socket + 1); };

  std::printf("corvane_station_bench: %d sockets, %d units; each unit pulled %lld ms after it shows passed, the next "
              "plugged %lld to %lld ms after the pull (once the socket shows waiting)\n"
              "serial: the unit brings its port; fixture: the port stays, silent while no unit is in it\n",
              sockets, units, static_cast<long long>(kPullAfter.count()), static_cast<long long>(kPlugAfter.count()),
              static_cast<long long>(kPlugAfter.count() + kPlugSpreadMs));
  Measure(serial, sockets, units, aloneUnits);
  Measure(fixture, sockets, units, aloneUnits);
  Measure(usb, sockets, units, aloneUnits);

  std::filesystem::remove_all(folder);
  std::remove(serialImage.c_str());
  std::remove(usbImage.c_str());
  return 0;
}
