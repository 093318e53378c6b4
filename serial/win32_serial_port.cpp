// The SerialPort adapter on the Win32 communications calls: CreateFileA,
// GetCommState/SetCommState, SetupComm, SetCommTimeouts, overlapped ReadFile
// and WriteFile. Each call waits for its own transfer, bounded by the line's
// time-outs and, should a driver never complete it, by a wait of our own.
#include "base/windows_api.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "serial/system_serial_port.h"

namespace corvane {

namespace {

// The driver's queues, each way.
constexpr DWORD kQueueSize = 4096;
// How long past its own time-out a transfer may take before it is cancelled:
// the time-outs end every transfer that has started on a working driver, so
// this only matters for one that never completes (an adapter pulled out).
constexpr DWORD kCompletionGrace = 1000;

// "COM1" is the device \\.\COM1. The short name alone opens only COM1 to COM9;
// the device-namespace name opens every port. A name already in that form (or
// any other \\ path) is opened as it is.
std::string DeviceName(const std::string& portName) {
  if (portName.rfind("\\\\", 0) == 0) return portName;
  return "\\\\.\\" + portName;
}

std::string SystemMessage(DWORD error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
      0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length && text ? std::string(text, length) : std::string();
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                              message.back() == '.'))
    message.pop_back();
  if (message.empty()) message = "system error";
  return message + " (error " + std::to_string(error) + ")";
}

DWORD Milliseconds(std::chrono::milliseconds limit) {
  const auto count = std::clamp<std::chrono::milliseconds::rep>(limit.count(), 0, MAXDWORD - kCompletionGrace - 1);
  return static_cast<DWORD>(count);
}

class Win32SerialPort final : public SerialPort {
 public:
  ~Win32SerialPort() override { Close(); }

  Outcome<PortOpenFailure> Open(const std::string& devicePath) override {
    Close();
    if (devicePath.empty()) return OpenFailed(ERROR_INVALID_NAME);
    readEvent_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    writeEvent_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!readEvent_ || !writeEvent_) return OpenFailed(GetLastError());
    // Exclusive: a port another program holds does not open.
    port_ = CreateFileA(DeviceName(devicePath).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, nullptr);
    if (port_ == INVALID_HANDLE_VALUE) return OpenFailed(GetLastError());

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port_, &dcb)) return OpenFailed(GetLastError());
    // 9600 8N1, binary, no flow control of any kind; DTR, RTS and everything
    // else stay as the port had them.
    dcb.BaudRate = CBR_9600;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    if (!SetCommState(port_, &dcb)) return OpenFailed(GetLastError());
    // Both only tune the driver; a port that refuses them still works.
    (void)SetupComm(port_, kQueueSize, kQueueSize);
    timeoutsSet_ = false;
    return {};
  }

  bool SetBaudRate(std::int32_t rate) override {
    if (!IsOpen() || rate <= 0) return false;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port_, &dcb)) return false;
    dcb.BaudRate = static_cast<DWORD>(rate);
    return SetCommState(port_, &dcb);
  }

  std::size_t Write(std::span<const std::uint8_t> data, std::chrono::milliseconds limit) override {
    if (!IsOpen() || data.empty()) return 0;
    COMMTIMEOUTS timeouts = timeouts_;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = std::max<DWORD>(Milliseconds(limit), 1);
    if (!UseTimeouts(timeouts)) return 0;
    return Transfer(writeEvent_, Milliseconds(limit), [&](OVERLAPPED* overlapped) {
      return WriteFile(port_, data.data(), static_cast<DWORD>(data.size()), nullptr, overlapped);
    });
  }

  std::size_t Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds limit) override {
    if (!IsOpen() || buffer.empty()) return 0;
    // First what is waiting, at once: the driver's count of queued bytes, then
    // a read of no more than those (which does not wait). Not a read with the
    // "return at once" time-outs: Wine never completes that one.
    COMSTAT status{};
    DWORD errors = 0;
    if (!ClearCommError(port_, &errors, &status)) return 0;
    COMMTIMEOUTS timeouts = timeouts_;
    timeouts.ReadIntervalTimeout = 0;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    if (status.cbInQue > 0) {
      const std::size_t count = std::min<std::size_t>(status.cbInQue, buffer.size());
      timeouts.ReadTotalTimeoutConstant = std::max<DWORD>(Milliseconds(limit), 1);
      return ReadWith(timeouts, buffer.first(count), timeouts.ReadTotalTimeoutConstant);
    }
    if (limit.count() <= 0) return 0;
    // Otherwise until the buffer is full or the limit has passed. A driver may
    // end a read early with some of the bytes (Wine does, as soon as any come), so
    // the rest is read again in the time that remains.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::size_t got = 0;
    while (got < buffer.size()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      timeouts.ReadTotalTimeoutConstant = std::max<DWORD>(Milliseconds(left), 1);
      const std::size_t n = ReadWith(timeouts, buffer.subspan(got), timeouts.ReadTotalTimeoutConstant);
      if (n == 0) break;
      got += n;
    }
    return got;
  }

  void DiscardInput() override {
    if (IsOpen()) (void)PurgeComm(port_, PURGE_RXCLEAR);
  }

  void Close() override {
    for (HANDLE* handle : {&readEvent_, &writeEvent_}) {
      if (*handle) CloseHandle(*handle);
      *handle = nullptr;
    }
    if (port_ != INVALID_HANDLE_VALUE) CloseHandle(port_);
    port_ = INVALID_HANDLE_VALUE;
  }

 private:
  bool IsOpen() const { return port_ != INVALID_HANDLE_VALUE; }

  // Why Open failed, in the system's words for `error`.
  static Outcome<PortOpenFailure> OpenFailed(DWORD error) {
    PortOpenFailure failure;
    failure.systemText = SystemMessage(error);
    return Failed{std::move(failure)};
  }

  bool UseTimeouts(const COMMTIMEOUTS& timeouts) {
    if (timeoutsSet_ && timeouts.ReadIntervalTimeout == timeouts_.ReadIntervalTimeout &&
        timeouts.ReadTotalTimeoutMultiplier == timeouts_.ReadTotalTimeoutMultiplier &&
        timeouts.ReadTotalTimeoutConstant == timeouts_.ReadTotalTimeoutConstant &&
        timeouts.WriteTotalTimeoutMultiplier == timeouts_.WriteTotalTimeoutMultiplier &&
        timeouts.WriteTotalTimeoutConstant == timeouts_.WriteTotalTimeoutConstant)
      return true;
    COMMTIMEOUTS copy = timeouts;
    if (!SetCommTimeouts(port_, &copy)) return false;
    timeouts_ = timeouts;
    timeoutsSet_ = true;
    return true;
  }

  std::size_t ReadWith(const COMMTIMEOUTS& timeouts, std::span<std::uint8_t> buffer, DWORD limit) {
    if (!UseTimeouts(timeouts)) return 0;
    return Transfer(readEvent_, limit, [&](OVERLAPPED* overlapped) {
      return ReadFile(port_, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, overlapped);
    });
  }

  // Starts one overlapped transfer and waits for it; a transfer that has not
  // completed well past its own time-out is cancelled. Returns the count moved.
  template <typename Start>
  std::size_t Transfer(HANDLE event, DWORD limit, Start start) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    ResetEvent(event);
    if (!start(&overlapped) && GetLastError() != ERROR_IO_PENDING) return 0;
    if (WaitForSingleObject(event, limit + kCompletionGrace) != WAIT_OBJECT_0) CancelIo(port_);
    // A transfer that failed or was cancelled has moved what it counts.
    DWORD count = 0;
    (void)GetOverlappedResult(port_, &overlapped, &count, TRUE);
    return count;
  }

  HANDLE port_ = INVALID_HANDLE_VALUE;
  HANDLE readEvent_ = nullptr;
  HANDLE writeEvent_ = nullptr;
  COMMTIMEOUTS timeouts_{};
  bool timeoutsSet_ = false;
};

}  // namespace

std::unique_ptr<SerialPort> MakeSystemSerialPort() { return std::make_unique<Win32SerialPort>(); }

}  // namespace corvane
