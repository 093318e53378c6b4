#include "ui/branding/branding_paint.h"

#include <QBrush>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QStyle>
#include <QWidget>

#include "ui/branding/branding_constants.h"
#include "ui/branding/branding_resources.h"

namespace corvane {

void DrawWhiteTransparent(QPainter& painter, QPoint at, const QImage& bitmap, QSize part) {
  // `part` is in the window's units; a bitmap of a denser screen has more pixels to them.
  const qreal ratio = bitmap.devicePixelRatio();
  const QRect source = QRect(QPoint(0, 0), part * ratio).intersected(bitmap.rect());
  if (source.isEmpty()) return;
  // Colour key to alpha: white becomes fully transparent, everything else fully
  // opaque, so the result is the bitmap's own pixels or what was there before.
  QImage keyed = bitmap.copy(source).convertToFormat(QImage::Format_ARGB32);
  keyed.setDevicePixelRatio(ratio);
  for (int y = 0; y < keyed.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(keyed.scanLine(y));
    for (int x = 0; x < keyed.width(); ++x) {
      line[x] = (line[x] & 0x00FFFFFFu) == 0x00FFFFFFu ? 0u : (line[x] | 0xFF000000u);
    }
  }
  painter.save();
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.setOpacity(1.0);
  painter.drawImage(at, keyed);
  painter.restore();
}

void PaintPicture(QPainter& painter, QPoint at, const QImage& picture) {
  DrawWhiteTransparent(painter, at, picture, picture.size());
}

void PaintLogo(QPainter& painter, const QImage& logo) {
  DrawWhiteTransparent(painter, kLogoPosition, logo, kLogoDrawnSize);
}

void PaintBranding(QPainter& painter, QPoint pictureTopLeft, std::int32_t pictureId,
                   std::int32_t logoFlag) {
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatio() : 1;
  const QImage picture = LoadBitmapResource(ResourceId(pictureId), ratio);
  if (!picture.isNull()) PaintPicture(painter, pictureTopLeft, picture);
  if (logoFlag == 1) {
    const QImage logo = LoadBitmapResource(LogoBitmapId, ratio);
    if (!logo.isNull()) PaintLogo(painter, logo);
  }
}

void PaintMinimised(QPainter& painter, const QRect& clientRect, const QBrush& background,
                    const QIcon& icon, int iconExtent) {
  painter.fillRect(clientRect, background);
  // C++ division already rounds towards zero, as the centring rule wants when the
  // client area is smaller than the icon.
  const int x = (clientRect.width() - iconExtent + 1) / 2;
  const int y = (clientRect.height() - iconExtent + 1) / 2;
  icon.paint(&painter, QRect(clientRect.x() + x, clientRect.y() + y, iconExtent, iconExtent));
}

void PaintMainWindow(QWidget& window, const QWidget& clientArea, const QWidget& pictureControl,
                     const QIcon& icon, std::int32_t pictureId, std::int32_t logoFlag) {
  QPainter painter(&window);
  if (window.isMinimized()) {
    const int extent = window.style()->pixelMetric(QStyle::PM_LargeIconSize, nullptr, &window);
    PaintMinimised(painter, window.rect(), window.palette().window(), icon, extent);
    return;
  }
  painter.translate(clientArea.mapTo(&window, QPoint(0, 0)));
  PaintBranding(painter, pictureControl.mapTo(&clientArea, QPoint(0, 0)), pictureId, logoFlag);
}

}  // namespace corvane
