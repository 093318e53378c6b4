#include "cli/flash_recording.h"

#include <QDateTime>

#include "base/version.h"
#include "report/report_record.h"
#include "trace/recording_hid_bus.h"
#include "trace/recording_serial_port.h"

namespace corvane::cli {

Outcome<> FlashRecording::Start(const std::string& path, const JobRequest& request) {
  trace::TraceHeader header;
  header.tool = "corvane-flash";
  header.toolVersion = kProgramVersion;
  const bool usb = request.link == LinkKind::Usb;
  header.link = usb ? "usb" : "serial";
  header.job = request.kind == JobKind::BootLoader ? "bootloader" : "application";
  if (!usb) {
    header.port = request.portName;
    header.baud = std::to_string(request.baudRate);
  }
  // With --usb no device is named: the job takes the first that matches
  // after the header is written, and the trace's first open names it.
  header.device = usb ? request.usbDevicePath : request.portDevice;
  // The image as it is now, before the job reads it: which image to replay with.
  const report::ImageFacts image = report::ReadImageFacts(request.imagePath);
  header.imageSize = image.size;
  header.imageSha256 = image.sha256;
  header.start = report::IsoTime(QDateTime::currentDateTime());
  std::string error;
  recorder_ = trace::TraceRecorder::Create(path, header, error);
  if (!recorder_) return Failed{error};
  return {};
}

SessionOptions FlashRecording::Options(SessionOptions program) const {
  if (!recorder_) return program;
  program.serialPorts = [recorder = recorder_, makePort = program.serialPorts] {
    return trace::RecordSerialPort(makePort(), recorder);
  };
  program.hidBus = trace::RecordHidBus(program.hidBus, recorder_);
  return program;
}

Outcome<> FlashRecording::Finish() {
  std::string error;
  if (recorder_ && !recorder_->Finish(error)) return Failed{error};
  return {};
}

}  // namespace corvane::cli
