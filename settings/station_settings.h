#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "settings/settings_key.h"

namespace corvane {

// The station window's values, in the key the upgrade windows use: the
// choices it last started with.
inline constexpr std::string_view kStationKindValue = "station_Kind";          // number: 0 application, 1 boot loader
inline constexpr std::string_view kStationBaudRateValue = "station_Baudrate";  // text
inline constexpr std::string_view kStationPathValue = "station_Path";          // text: the image file
inline constexpr std::string_view kStationEveryUsbValue = "station_EveryUsb";  // number: 0 or 1
inline constexpr std::string_view kStationUsbPathsValue = "station_UsbPaths";  // text: paths separated by spaces
inline constexpr std::string_view kStationPortsValue = "station_Ports";        // text: port names separated by spaces
inline constexpr std::string_view kStationReportValue = "station_Report";      // text: the report file ("" none)

struct StationChoices {
  std::int32_t kind = 0;
  std::string baudRate = "9600";
  std::string imagePath;
  std::int32_t everyUsbUnit = 1;
  std::string usbPaths;
  std::string ports;
  std::string reportPath;
};

// Opens the key into `key` (a key that is not there is not created: the main
// window creates it) and reads each value that is there and good into
// `choices`; a missing or bad one (a kind or flag other than 0 and 1) leaves
// its member as it is. Nothing is written. The store is the current user's
// unless one is given.
void LoadStationChoices(SettingsKey& key, StationChoices& choices);
void LoadStationChoices(SettingsKey& key, StationChoices& choices, SettingsStore& root);

// Writes every value through `key` (nothing without an open key); the status
// of the first write that failed, or 0.
SettingsStatus SaveStationChoices(SettingsKey& key, const StationChoices& choices);

}  // namespace corvane
