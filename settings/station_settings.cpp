/*
 * Carries the station's choices between a StationChoices and the settings key. Loading opens the
 * key and replaces only the members whose stored value passes its check, so the values the caller
 * put there beforehand act as defaults. Saving goes through the same key, which must still be
 * open, and tries every value even after one has failed.
 */
#include "settings/station_settings.h"

#include "settings/window_settings.h"

namespace corvane {

using settings_status::kOk;

namespace {

void ReadText(const SettingsKey& key, std::string_view name, std::string& member) {
  TextRead read = key.ReadText(name);
  if (read.status == kOk) member = std::move(read.text);
}

// A number that is one of a radio group's or a check box's two states.
void ReadChoice(const SettingsKey& key, std::string_view name, std::int32_t& member) {
  // The number is unsigned, so the one comparison also turns away a stored 0xFFFFFFFF, which the
  // cast would make -1.
  const NumberRead read = key.ReadDword(name);
  if (read.status == kOk && read.number <= 1) member = static_cast<std::int32_t>(read.number);
}

}  // namespace

void LoadStationChoices(SettingsKey& key, StationChoices& choices) {
  const auto root = CurrentUserSettingsStore();
  LoadStationChoices(key, choices, *root);
}

void LoadStationChoices(SettingsKey& key, StationChoices& choices, SettingsStore& root) {
  if (key.Open(root, SettingsPath, key_access::kReadWrite) != kOk) return;
  ReadChoice(key, kStationKindValue, choices.kind);
  ReadText(key, kStationBaudRateValue, choices.baudRate);
  ReadText(key, kStationPathValue, choices.imagePath);
  ReadChoice(key, kStationEveryUsbValue, choices.everyUsbUnit);
  ReadText(key, kStationUsbPathsValue, choices.usbPaths);
  ReadText(key, kStationPortsValue, choices.ports);
  ReadText(key, kStationReportValue, choices.reportPath);
}

SettingsStatus SaveStationChoices(SettingsKey& key, const StationChoices& choices) {
  if (!key.IsOpen()) return settings_status::kInvalidHandle;
  SettingsStatus first = kOk;
  // The write has already run by the time its status arrives here, so a failure never skips the
  // later ones: statuses 0, 5, 0, 7 make the function return 5.
  const auto keep = [&first](SettingsStatus status) {
    if (first == kOk) first = status;
  };
  keep(key.WriteDword(kStationKindValue, static_cast<std::uint32_t>(choices.kind)));
  keep(key.WriteText(kStationBaudRateValue, choices.baudRate));
  keep(key.WriteText(kStationPathValue, choices.imagePath));
  keep(key.WriteDword(kStationEveryUsbValue, static_cast<std::uint32_t>(choices.everyUsbUnit)));
  keep(key.WriteText(kStationUsbPathsValue, choices.usbPaths));
  keep(key.WriteText(kStationPortsValue, choices.ports));
  keep(key.WriteText(kStationReportValue, choices.reportPath));
  return first;
}

}  // namespace corvane
