#pragma once

#include <cstdint>

namespace corvane {

// The outcome of a settings operation: 0 for success, otherwise an error code.
// The codes are the registry's own, so a store on any platform answers as the
// registry does; callers only tell 0 from not 0.
using SettingsStatus = std::int32_t;

namespace settings_status {
inline constexpr SettingsStatus kOk = 0;
inline constexpr SettingsStatus kFileNotFound = 2;     // no such key or value
inline constexpr SettingsStatus kAccessDenied = 5;     // the handle lacks the access asked for
inline constexpr SettingsStatus kInvalidHandle = 6;    // no key is held
inline constexpr SettingsStatus kInvalidData = 13;     // wrong type or not terminated
inline constexpr SettingsStatus kInvalidParameter = 87;
inline constexpr SettingsStatus kMoreData = 234;       // data larger than the read buffer
inline constexpr SettingsStatus kBadDatabase = 1009;   // the store file is not a readable database
inline constexpr SettingsStatus kCantOpen = 1011;
inline constexpr SettingsStatus kCantRead = 1012;
inline constexpr SettingsStatus kCantWrite = 1013;
inline constexpr SettingsStatus kKeyDeleted = 1018;    // the open key was removed meanwhile
}  // namespace settings_status

}  // namespace corvane
