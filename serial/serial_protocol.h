#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace corvane {

// The device's RS232 boot loader protocol: every byte it knows, and the block
// frame. One-byte commands and replies at 9600 baud 8N1, then at the rate the
// host announces; the image goes as block frames, each answered by one byte.

inline constexpr std::uint8_t kRequestVersion = '0';       // boot loader job: the version text comes back
inline constexpr std::uint8_t kHello = '1';
inline constexpr std::uint8_t kHelloReply = '2';
inline constexpr std::uint8_t kBootLoaderRateCheck = '9';  // sent at the new rate and echoed
inline constexpr std::uint8_t kApplicationRateCheck = '8'; // likewise; the version text follows the echo
inline constexpr std::uint8_t kSizeAccepted = '7';         // the answer to the size word
inline constexpr std::uint8_t kFrameAck = 'G';             // a frame stored; any other byte refuses it

// The device's version texts are at most this long: its boot loader's 30
// bytes, its application's 60.
inline constexpr std::size_t kBootLoaderVersionLength = 30;
inline constexpr std::size_t kApplicationVersionLength = 60;

// Block frame: 256 data bytes, then the CRC-16/X-25 of them, low byte first.
inline constexpr std::size_t kFrameDataSize = 256;
inline constexpr std::size_t kFrameSize = kFrameDataSize + 2;
using FrameBytes = std::span<std::uint8_t, kFrameSize>;

// Fills in the CRC of the frame's 256 data bytes.
void SealFrame(FrameBytes frame);

// The size word: the image's block count x 256, least significant byte first.
inline constexpr std::size_t kSizeWordSize = 4;
void PutSizeWord(std::span<std::uint8_t, kSizeWordSize> bytes, std::uint32_t value);

// Reads a rate text as a decimal integer: leading blanks, an optional sign,
// then digits up to the first other character; no digits gives 0. Out-of-range
// values saturate.
std::int32_t ParseRateText(const std::string& rateText);

// The rates the device knows, each with the byte announcing it.
struct RateCode {
  std::int32_t rate;
  std::uint8_t code;
};
inline constexpr RateCode kBaudCodes[] = {{9600, '2'}, {19200, '3'}, {38400, '4'}, {57600, 'e'}, {115200, 'f'}};

// The byte announcing a rate to the device, or none for rates it does not know.
std::optional<std::uint8_t> BaudCode(std::int32_t rate);
// The rate a byte announces, or none for a byte that is no rate's.
std::optional<std::int32_t> RateOfCode(std::uint8_t code);

// What one of the host's writes is, told by its bytes alone (a recording, a
// replay): the jobs write each message in one call.
enum class SerialMessage { VersionRequest, Hello, RateCode, RateCheck, SizeWord, BlockFrame, Unknown };
SerialMessage SerialMessageOf(std::span<const std::uint8_t> bytes);
// The value of a size word's bytes.
std::uint32_t SizeWordValue(std::span<const std::uint8_t, kSizeWordSize> bytes);
// A write in words, without the context a block's number needs: "hello '1'",
// "the rate code for 57600 ('e')", "the size word 0x400", "a block frame",
// "0x41", "5 bytes".
std::string DescribeSerialMessage(std::span<const std::uint8_t> bytes);

}  // namespace corvane
