#include "settings/window_settings.h"

#include "settings/value_names.h"

namespace corvane {

using settings_status::kOk;

void ReadOrRepair(SettingsKey& key, std::string_view name, std::int32_t& member) {
  const NumberRead read = key.ReadDword(name);
  if (read.status == kOk) {
    member = static_cast<std::int32_t>(read.number);
  } else {
    key.WriteDword(name, static_cast<std::uint32_t>(member));
  }
}

void ReadOrRepair(SettingsKey& key, std::string_view name, std::string& member) {
  TextRead read = key.ReadText(name);
  if (read.status == kOk) {
    member = std::move(read.text);
  } else {
    key.WriteText(name, member);
  }
}

namespace {

void ReadOrRepairAll(SettingsKey& key, const WindowValueNames& names, SettingsMembers& members) {
  ReadOrRepair(key, names.interface, members.interface);
  ReadOrRepair(key, names.portName, members.portName);
  ReadOrRepair(key, names.baudRate, members.baudRate);
  ReadOrRepair(key, names.imagePath, members.imagePath);
}

void WriteAll(SettingsKey& key, const WindowValueNames& names, const SettingsMembers& members) {
  key.WriteDword(names.interface, static_cast<std::uint32_t>(members.interface));
  key.WriteText(names.portName, members.portName);
  key.WriteText(names.baudRate, members.baudRate);
  key.WriteText(names.imagePath, members.imagePath);
}

}  // namespace

void LoadApplicationSettings(SettingsKey& key, SettingsMembers& members) {
  const auto root = CurrentUserSettingsStore();
  LoadApplicationSettings(key, members, *root);
}

void LoadApplicationSettings(SettingsKey& key, SettingsMembers& members, SettingsStore& root) {
  const SettingsStatus opened = key.Open(root, SettingsPath, key_access::kReadWrite);
  if (opened == kOk) {
    ReadOrRepairAll(key, kApplicationValueNames, members);
    return;
  }
  // Only a key that is not there is created. A store that cannot be read just
  // now (another program's write, a passing I/O error) still holds the user's
  // values, and creating the key would write the defaults over all of them.
  // This run keeps the defaults and holds no key, so it writes nothing.
  if (opened != settings_status::kFileNotFound) return;
  if (key.Create(root, SettingsPath, key_access::kReadWrite) != kOk) return;
  // The boot loader window's defaults equal the main window's, so the main
  // window's members serve for both.
  WriteAll(key, kApplicationValueNames, members);
  WriteAll(key, kBootLoaderValueNames, members);
}

void LoadBootLoaderSettings(SettingsKey& key, SettingsMembers& members) {
  const auto root = CurrentUserSettingsStore();
  if (key.Open(*root, SettingsPath, key_access::kReadWrite) != kOk) return;
  ReadOrRepairAll(key, kBootLoaderValueNames, members);
}

}  // namespace corvane
