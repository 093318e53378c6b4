#include "ui/branding/branding_resources.h"

#include <QFile>

// Registers the resources compiled into this static library; a linker keeps no
// static initialiser of an archive member nothing refers to, so it is done on
// first use, once (the initialisation of a local constant is).
static void RegisterBrandingResources() {
  static const bool registered = [] {
    Q_INIT_RESOURCE(corvane);
    return true;
  }();
  (void)registered;
}

namespace corvane {

QString BitmapResourcePath(int id, int ratio) {
  return ratio == 1 ? QStringLiteral(":/bitmaps/%1.png").arg(id) : QStringLiteral(":/bitmaps/%1@%2x.png").arg(id).arg(ratio);
}

QString IconResourcePath(int id) { return QStringLiteral(":/icons/%1.png").arg(id); }

QImage LoadBitmapResource(int id, qreal devicePixelRatio) {
  RegisterBrandingResources();
  if (devicePixelRatio >= 2) {
    QImage sharp(BitmapResourcePath(id, 2));
    if (!sharp.isNull()) {
      sharp.setDevicePixelRatio(2);
      return sharp;
    }
  }
  return QImage(BitmapResourcePath(id));
}

QIcon LoadIconResource(int id) {
  RegisterBrandingResources();
  const QString path = IconResourcePath(id);
  // QIcon takes any name and fails only when drawn; a missing icon is no icon.
  if (!QFile::exists(path)) return QIcon();
  QIcon icon(path);
  // Twice the pixels, for a screen at scale factor 2: the icon picks it there.
  const QString sharp = QString(path).replace(QStringLiteral(".png"), QStringLiteral("@2x.png"));
  if (QFile::exists(sharp)) icon.addFile(sharp);
  return icon;
}

}  // namespace corvane
