#pragma once

#include <QObject>
#include <chrono>
#include <string>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace corvane::ui {

// Where the port lists get the system's serial ports, and word that they may
// have changed (a USB serial adapter plugged in or pulled out while a window
// is open). Tests give the windows a fake one.
class SerialPortSource : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // The device paths of the serial ports the system reports now.
  virtual std::vector<std::string> Ports() const = 0;

 signals:
  // Ports may have come or gone; emitted on the thread that owns the source.
  void Changed();
};

// The system's serial ports (SystemSerialPorts), with Changed after a serial
// device node has come or gone in a device folder (/dev): an inotify watch,
// read on the owner's thread through its event loop. devtmpfs makes and
// removes the nodes itself, so this works with or without a udev daemon (in a
// container, say). A burst of changes gives one Changed, `settle` after the
// last, by when the system's port list agrees with the folder. A watch that
// cannot be set up leaves the lists as they were at start-up.
class SystemSerialPortSource final : public SerialPortSource {
 public:
  explicit SystemSerialPortSource(const std::string& deviceFolder = "/dev",
                                  std::chrono::milliseconds settle = std::chrono::milliseconds(500),
                                  QObject* parent = nullptr);
  ~SystemSerialPortSource() override;

  std::vector<std::string> Ports() const override;
  bool Watching() const { return fd_ >= 0; }

  // Whether a node of this name in the device folder is a serial port's:
  // ttyS0, ttyUSB0, ttyACM0, rfcomm0 and the like.
  static bool IsSerialNodeName(const std::string& name);

 private:
  void ReadChanges();

  int fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  QTimer* settle_ = nullptr;
};

}  // namespace corvane::ui
