// The SerialPort adapter on Qt SerialPort. Qt buffers reads and writes inside
// QSerialPort: without an event loop, bytes move only inside waitFor* calls.
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QSerialPort>
#include <cerrno>
#include <cstring>

#include "serial/device_claim.h"
#include "serial/port_holder.h"
#include "serial/system_serial_port.h"

namespace corvane {

namespace {

class QtSerialPort final : public SerialPort {
 public:
  ~QtSerialPort() override { Close(); }

  // The port's claim comes first (serial/device_claim.h): Qt's lock file
  // alone would let another account block the port by planting one, or
  // leave it to root to clear one of a program that died.
  Outcome<PortOpenFailure> Open(const std::string& devicePath) override {
    if (const Outcome<int> claimed = claim_.Take(devicePath); !claimed)
      return Failed{ExplainClaimFailure(devicePath, claimed.failure())};
    port_.setPortName(QString::fromLocal8Bit(devicePath.c_str()));
    if (!port_.open(QIODevice::ReadWrite)) {
      claim_.Release();
      return Failed{ExplainOpenFailure(devicePath)};
    }
    // Keeps other programs' opens out (root's excepted), as Qt does on its
    // own descriptor; set only now, or Qt's open would be refused too.
    ::ioctl(claim_.Descriptor(), TIOCEXCL);
    const bool configured = port_.setBaudRate(9600) && port_.setDataBits(QSerialPort::Data8) &&
                            port_.setParity(QSerialPort::NoParity) &&
                            port_.setStopBits(QSerialPort::OneStop) &&
                            port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!configured) {
      PortOpenFailure failure;
      failure.systemText = port_.errorString().toStdString();
      Close();
      return Failed{std::move(failure)};
    }
    return {};
  }

  bool SetBaudRate(std::int32_t rate) override { return port_.setBaudRate(rate); }

  std::size_t Write(std::span<const std::uint8_t> data, std::chrono::milliseconds limit) override {
    if (!port_.isOpen()) return 0;
    if (port_.write(reinterpret_cast<const char*>(data.data()), static_cast<qint64>(data.size())) < 0) return 0;
    QDeadlineTimer deadline(limit.count());
    while (port_.bytesToWrite() > 0 && !deadline.hasExpired()) {
      if (!port_.waitForBytesWritten(static_cast<int>(deadline.remainingTime())) &&
          !ClearTimeout())
        break;
    }
    const auto unsent = static_cast<std::size_t>(port_.bytesToWrite());
    // A write that ran out of time is over: what did not go out must not
    // trail into the next write.
    if (unsent > 0) port_.clear(QSerialPort::Output);
    return data.size() - unsent;
  }

  std::size_t Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds limit) override {
    const std::size_t count = buffer.size();
    if (!port_.isOpen()) return 0;
    // Pull what the kernel holds into Qt's buffer first, also when Qt's buffer
    // already holds the start of it.
    if (!port_.waitForReadyRead(0)) ClearTimeout();
    if (port_.bytesAvailable() == 0) {
      QDeadlineTimer deadline(limit.count());
      while (port_.bytesAvailable() < static_cast<qint64>(count) && !deadline.hasExpired()) {
        if (!port_.waitForReadyRead(static_cast<int>(deadline.remainingTime())) &&
            !ClearTimeout())
          break;
      }
    }
    const qint64 got = port_.read(reinterpret_cast<char*>(buffer.data()), static_cast<qint64>(count));
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }

  void DiscardInput() override {
    if (!port_.isOpen()) return;
    if (!port_.waitForReadyRead(0)) ClearTimeout();
    port_.clear(QSerialPort::Input);
  }

  void Close() override {
    if (port_.isOpen()) port_.close();
    // A pseudo-terminal keeps its exclusive mode past the last close.
    if (claim_.Descriptor() >= 0) ::ioctl(claim_.Descriptor(), TIOCNXCL);
    claim_.Release();
  }

 private:
  // Another process holds the claim, or the tty in exclusive mode (a program
  // that takes no claim): who, as far as the system tells; the open's errno
  // otherwise.
  static PortOpenFailure ExplainClaimFailure(const std::string& devicePath, int error) {
    PortOpenFailure failure;
    failure.systemText = std::strerror(error);
    if (error == ENOENT) {
      failure.kind = PortOpenFailure::Kind::Missing;
    } else if (error == EACCES || error == EPERM) {
      failure.kind = PortOpenFailure::Kind::NotPermitted;
    } else if (error == EWOULDBLOCK || error == EBUSY) {
      const std::optional<LockOwner> holder = SerialPortHolder(devicePath);
      if (holder || error == EWOULDBLOCK) {
        failure.kind = PortOpenFailure::Kind::InUse;
        failure.owner = holder.value_or(LockOwner{});
      } else {
        failure.kind = PortOpenFailure::Kind::Busy;
      }
    }
    return failure;
  }

  // Qt SerialPort says "Permission error while locking the device" for a port
  // whose lock file is taken, and the same kind of error for a device the
  // user may not open or one that is busy: the port's holder, the device's
  // access rights and the system's own words tell them apart.
  PortOpenFailure ExplainOpenFailure(const std::string& devicePath) const {
    PortOpenFailure failure;
    failure.systemText = port_.errorString().toStdString();
    struct stat info {};
    if (port_.error() == QSerialPort::DeviceNotFoundError ||
        (::stat(devicePath.c_str(), &info) != 0 && errno == ENOENT)) {
      failure.kind = PortOpenFailure::Kind::Missing;
      return failure;
    }
    if (auto owner = SerialPortHolder(devicePath)) {
      failure.kind = PortOpenFailure::Kind::InUse;
      failure.owner = std::move(*owner);
      return failure;
    }
    if (::access(devicePath.c_str(), R_OK | W_OK) != 0 && (errno == EACCES || errno == EPERM)) {
      failure.kind = PortOpenFailure::Kind::NotPermitted;
      failure.systemText = std::strerror(errno);
      return failure;
    }
    if (failure.systemText == std::strerror(EBUSY)) failure.kind = PortOpenFailure::Kind::Busy;
    return failure;
  }

  // A timed-out wait leaves TimeoutError set; anything else (the device went
  // away) ends the transfer at once.
  bool ClearTimeout() {
    if (port_.error() != QSerialPort::TimeoutError) return false;
    port_.clearError();
    return true;
  }

  DeviceClaim claim_;
  QSerialPort port_;
};

}  // namespace

std::unique_ptr<SerialPort> MakeSystemSerialPort() { return std::make_unique<QtSerialPort>(); }

}  // namespace corvane
