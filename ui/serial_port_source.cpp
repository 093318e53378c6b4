#include "ui/serial_port_source.h"

#ifdef __linux__
#include <sys/inotify.h>
#include <unistd.h>
#endif

#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstring>

#include "ui/system_serial_ports.h"

namespace corvane::ui {

SystemSerialPortSource::SystemSerialPortSource(const std::string& deviceFolder, std::chrono::milliseconds settle,
                                               QObject* parent)
    : SerialPortSource(parent), settle_(new QTimer(this)) {
  settle_->setSingleShot(true);
  settle_->setInterval(settle);
  connect(settle_, &QTimer::timeout, this, &SerialPortSource::Changed);
#ifdef __linux__
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return;
  // Renames too: a node made under a temporary name and moved into place.
  if (::inotify_add_watch(fd_, deviceFolder.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO) < 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { ReadChanges(); });
#else
  // No device folder to watch here: the lists stay as they were at start-up.
  (void)deviceFolder;
#endif
}

SystemSerialPortSource::~SystemSerialPortSource() {
  delete notifier_;
#ifdef __linux__
  if (fd_ >= 0) ::close(fd_);
#endif
}

std::vector<std::string> SystemSerialPortSource::Ports() const { return SystemSerialPorts(); }

bool SystemSerialPortSource::IsSerialNodeName(const std::string& name) {
  return name.rfind("tty", 0) == 0 || name.rfind("rfcomm", 0) == 0;
}

void SystemSerialPortSource::ReadChanges() {
#ifdef __linux__
  alignas(inotify_event) char buffer[4096];
  bool serial = false;
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got <= 0) break;  // EAGAIN: all read
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && IsSerialNodeName(event->name)) serial = true;
      // The watch is gone (the folder removed): no more word, the lists stay.
      if (event->mask & IN_IGNORED) notifier_->setEnabled(false);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  if (serial) settle_->start();
#endif
}

}  // namespace corvane::ui
