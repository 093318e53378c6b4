// The SerialPort adapter on Qt SerialPort. Qt buffers reads and writes inside
// QSerialPort: without an event loop, bytes move only inside waitFor* calls.
#include <QDeadlineTimer>
#include <QSerialPort>

#include "serial/serial_port.h"

namespace corvane {

namespace {

class QtSerialPort final : public SerialPort {
 public:
  bool Open(const std::string& devicePath) override {
    port_.setPortName(QString::fromLocal8Bit(devicePath.c_str()));
    if (!port_.open(QIODevice::ReadWrite)) return false;
    const bool configured = port_.setBaudRate(9600) && port_.setDataBits(QSerialPort::Data8) &&
                            port_.setParity(QSerialPort::NoParity) &&
                            port_.setStopBits(QSerialPort::OneStop) &&
                            port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!configured) {
      port_.close();
      return false;
    }
    return true;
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

  std::string ErrorText() const override { return port_.errorString().toStdString(); }

  void DiscardInput() override {
    if (!port_.isOpen()) return;
    if (!port_.waitForReadyRead(0)) ClearTimeout();
    port_.clear(QSerialPort::Input);
  }

  void Close() override {
    if (port_.isOpen()) port_.close();
  }

 private:
  // A timed-out wait leaves TimeoutError set; anything else (the device went
  // away) ends the transfer at once.
  bool ClearTimeout() {
    if (port_.error() != QSerialPort::TimeoutError) return false;
    port_.clearError();
    return true;
  }

  QSerialPort port_;
};

}  // namespace

std::unique_ptr<SerialPort> MakeQtSerialPort() { return std::make_unique<QtSerialPort>(); }

}  // namespace corvane
