#pragma once

#include <optional>
#include <string>

class QMimeData;

namespace corvane::ui {

// The path of the one local file a drag carries, as the system names it;
// nothing when it carries several, a folder, something that is not a local
// file (a web address, plain text) or a file that is not there.
std::optional<std::string> DroppedImageFile(const QMimeData& data);

}  // namespace corvane::ui
