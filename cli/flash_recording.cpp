#include "cli/flash_recording.h"

#include "base/version.h"
#include "hid/hid_bus_choice.h"
#include "trace/recording_hid_bus.h"
#include "trace/recording_serial_port.h"

namespace corvane::cli {

bool FlashRecording::Start(const std::string& path, const FlashOptions& options, std::string& error) {
  trace::TraceHeader header;
  header.tool = "corvane-flash";
  header.toolVersion = kProgramVersion;
  const bool usb = options.usb || !options.usbDevices.empty();
  header.link = usb ? "usb" : "serial";
  header.job = options.bootLoader ? "bootloader" : "application";
  if (!usb) {
    header.port = options.portName;
    header.baud = options.baudRate;
  }
  recorder_ = trace::TraceRecorder::Create(path, header, error);
  return recorder_ != nullptr;
}

SessionOptions FlashRecording::Options() const {
  SessionOptions options;
  if (!recorder_) return options;
  options.serialPorts = [recorder = recorder_] { return trace::RecordSerialPort(MakeSystemSerialPort(), recorder); };
  options.hidBus = trace::RecordHidBus(HidBusFromEnvironment(), recorder_);
  return options;
}

bool FlashRecording::Finish(std::string& error) {
  if (!recorder_) return true;
  return recorder_->Finish(error);
}

}  // namespace corvane::cli
