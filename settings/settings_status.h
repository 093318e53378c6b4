#pragma once

namespace corvane {

// The outcome of a settings operation. The windows only ever tell Ok from the
// rest (a failed read or write is silent), and one load tells a missing key
// from any other failure; the other outcomes say why, for the tests and for
// whoever reads the code.
enum class SettingsStatus {
  Ok,
  NotFound,          // no such key or value
  AccessDenied,      // the handle lacks the access asked for
  InvalidHandle,     // no key is held
  InvalidData,       // wrong type or not terminated
  InvalidParameter,  // a name or path the store cannot take
  MoreData,          // data larger than the read buffer
  BadDatabase,       // the store file is not a readable database
  CantOpen,
  CantRead,
  CantWrite,
  KeyDeleted,  // the open key was removed meanwhile
};

namespace settings_status {
inline constexpr SettingsStatus kOk = SettingsStatus::Ok;
inline constexpr SettingsStatus kFileNotFound = SettingsStatus::NotFound;
inline constexpr SettingsStatus kAccessDenied = SettingsStatus::AccessDenied;
inline constexpr SettingsStatus kInvalidHandle = SettingsStatus::InvalidHandle;
inline constexpr SettingsStatus kInvalidData = SettingsStatus::InvalidData;
inline constexpr SettingsStatus kInvalidParameter = SettingsStatus::InvalidParameter;
inline constexpr SettingsStatus kMoreData = SettingsStatus::MoreData;
inline constexpr SettingsStatus kBadDatabase = SettingsStatus::BadDatabase;
inline constexpr SettingsStatus kCantOpen = SettingsStatus::CantOpen;
inline constexpr SettingsStatus kCantRead = SettingsStatus::CantRead;
inline constexpr SettingsStatus kCantWrite = SettingsStatus::CantWrite;
inline constexpr SettingsStatus kKeyDeleted = SettingsStatus::KeyDeleted;
}  // namespace settings_status

}  // namespace corvane
