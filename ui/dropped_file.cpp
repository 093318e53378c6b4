/*
 * Turns a drag's data into one usable path by ruling out, in turn, data without URLs, several or
 * non-local URLs, and paths that name no existing file.
 */
#include "ui/dropped_file.h"

#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include "ui/dialogkit/control_text.h"

namespace corvane::ui {

std::optional<std::string> DroppedImageFile(const QMimeData& data) {
  if (!data.hasUrls()) return std::nullopt;
  const QList<QUrl> urls = data.urls();
  if (urls.size() != 1 || !urls.first().isLocalFile()) return std::nullopt;
  const QString path = urls.first().toLocalFile();
  if (path.isEmpty() || !QFileInfo(path).isFile()) return std::nullopt;
  return ToModelText(path);
}

}  // namespace corvane::ui
