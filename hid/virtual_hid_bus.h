#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "hid/hid_bus.h"

namespace corvane {

// The virtual HID bus: a folder in which every Unix socket of type
// SOCK_SEQPACKET is one HID interface, its path being the device path; it
// appears and goes away with the socket file. On each connection the device
// first sends one packet of 6 bytes: vendor id, product id, release number,
// each 16 bits little-endian. Opening for reading and for writing is one
// connection each (the reading one first); each packet from the host is one
// output report without its report-id byte, and the device sends each input
// report without its report-id byte as one packet to every open connection.
// Sockets should be listening when they appear (bind elsewhere, then rename
// into the folder), since an arrival is connected to at once.
//
// Only what the user alone controls is used: the folder and each socket must
// belong to the user and be writable by no one else; anything else is
// skipped, with the reason in Skipped(). Every connection and identity read
// is bounded, so a socket that does not answer costs a scan no more than
// kVirtualDeviceAnswerLimit.
std::unique_ptr<HidBus> MakeVirtualHidBus(std::string folder);

inline constexpr std::chrono::milliseconds kVirtualDeviceAnswerLimit{1000};
inline constexpr std::size_t kVirtualIdentitySize = 6;

inline std::array<std::uint8_t, kVirtualIdentitySize> EncodeVirtualIdentity(const HidAttributes& attributes) {
  const auto low = [](std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); };
  const auto high = [](std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); };
  return {low(attributes.vendorId),  high(attributes.vendorId),      low(attributes.productId),
          high(attributes.productId), low(attributes.versionNumber), high(attributes.versionNumber)};
}

// The attributes an identity packet carries; nullopt for a packet of any
// other length than kVirtualIdentitySize.
std::optional<HidAttributes> DecodeVirtualIdentity(std::span<const std::uint8_t> packet);

// A channel over a connection whose identity packet has been read: the
// device's packets become input reports with the report-id byte 0 in front.
// Takes the descriptor.
std::unique_ptr<HidChannel> MakeVirtualChannel(int connectedFd, HidAttributes identity);

}  // namespace corvane
