#pragma once

#include <QPoint>
#include <QSize>
#include <cstdint>

class QBrush;
class QIcon;
class QImage;
class QPainter;
class QRect;
class QWidget;

namespace corvane {

// Where the logo goes on the main window, and how much of the logo bitmap is drawn.
inline constexpr QPoint kLogoPosition{16, 5};
inline constexpr QSize kLogoDrawnSize{186, 45};

// Draws the top-left `part` of `bitmap` unscaled with its top-left corner at `at`;
// `part` counts in the painter's units, so a bitmap with a device pixel ratio
// of 2 gives twice the pixels for it.
// Pure white pixels (255, 255, 255) are not drawn, wherever they are in the bitmap;
// every other pixel is drawn as it is.
void DrawWhiteTransparent(QPainter& painter, QPoint at, const QImage& bitmap, QSize part);

// The whole picture, unscaled, its top-left corner at `at`.
void PaintPicture(QPainter& painter, QPoint at, const QImage& picture);

// The logo's top-left kLogoDrawnSize at kLogoPosition.
void PaintLogo(QPainter& painter, const QImage& logo);

// The main window's branding: picture `pictureId` at `pictureTopLeft`, and the logo
// when `logoFlag` is exactly 1. Both are loaded for this paint only; one that cannot
// be loaded is left out and the rest is drawn.
void PaintBranding(QPainter& painter, QPoint pictureTopLeft, std::int32_t pictureId,
                   std::int32_t logoFlag);

// A minimised window: its client area erased with `background`, then the icon at
// iconExtent x iconExtent centred as ((width - extent + 1) / 2, (height - extent + 1) / 2),
// each division rounding towards zero.
void PaintMinimised(QPainter& painter, const QRect& clientRect, const QBrush& background,
                    const QIcon& icon, int iconExtent);

// The main window's paint event: the minimised icon, or the branding on `clientArea`
// (the part of `window` below its menu bar, which the logo position counts from) with
// the picture at the top-left corner of `pictureControl` (a child of `clientArea`).
void PaintMainWindow(QWidget& window, const QWidget& clientArea, const QWidget& pictureControl,
                     const QIcon& icon, std::int32_t pictureId, std::int32_t logoFlag);

}  // namespace corvane
