#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "hid/hid_link.h"
#include "jobs/job_event.h"
#include "jobs/job_request.h"
#include "serial/port_lock.h"
#include "serial/serial_port.h"

namespace corvane {

// The words the jobs and the session give for a failure (JobEvent::Reason)
// and for what the user should know (JobEvent::Warning). Each reason says
// what went wrong and ends with what to do, where there is something to do.
// One home for them, so that corvane-flash and the windows' failure details
// say the same.

// Whether a unit whose job failed this way is worth flashing again from the
// start: a device that did not answer, an answer lost while it was away, or
// a block damaged past its resends may go through on a second try; a refused
// image, a file that does not read, a port that does not open, a request that
// cannot be carried out or a device that breaks the protocol will fail again.
bool RetryCanCure(JobFailure failure);

// A reason's first words: what went wrong, up to the first ": " or "; "
// outside parentheses (what to do comes after; a port is named with what it
// stands for in parentheses), cut at a space to at most `most` characters
// with "..." behind. The windows' notices and tiles and the command line's
// rows show these.
std::string FirstWords(const std::string& reason, std::size_t most);

// The image file (why it does not open, ImageFile::Open says itself).
std::string ImageReadReason(const std::string& readFailure);
std::string EmptyImageWarning(const std::string& pathText);

// Opening the link.
// `portDescription`: the port as DescribePort (serial/port_names.h) says it.
std::string PortOpenReason(const std::string& portName, const std::string& portDescription,
                           const PortOpenFailure& failure);
std::string UsbOpenReason(const HidOpenFailure& failure);
std::string DeviceInUseReason(const std::string& devicePath, const LockOwner& owner);

// The serial job's steps.
std::string NoGreetingReason(const std::string& portDescription);
std::string NoBaudRateReason();
std::string RateCheckReason(std::int32_t baudRate);
std::string ImageRefusedReason(JobKind kind);
std::string BlockUnacknowledgedReason(std::uint32_t block, std::uint32_t blocks);
std::string BlockTwiceReason(std::uint32_t block);

// A wait's length in words: "30 s", or "300 ms" below a second.
std::string DurationText(std::chrono::milliseconds duration);

// The waits on the device that the jobs tell (JobEvent::Waiting).
std::string UnansweredBlockWait(std::uint32_t block, int nextSend);
std::string SecondAnswerWait(std::uint32_t block, std::chrono::milliseconds listening);
std::string UsbLateReplyWait(const std::string& report, std::chrono::milliseconds waitLimit);
std::string UsbDeviceAwayWait(std::chrono::milliseconds waitLimit);

// The USB job's steps.
std::string UsbNoAnswerReason(std::chrono::milliseconds waitLimit, bool deviceGone, bool imageStarted);
std::string UsbRefusedReason(JobKind kind, bool sizeSent, std::uint32_t chunksSent);
std::string UsbOutOfStepReason(std::uint32_t chunk);
std::string UsbNoProgressReason(int replies, std::uint32_t chunksSent);
std::string UsbAnswerLostReason(std::uint32_t chunksSent);
std::string UsbExtraAnswerReason();
std::string UsbDataBeforeSizeReason();

}  // namespace corvane
