/*
 * Draws one line of text as filled outlines, so size and spacing scale exactly with the painter.
 */
#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include "art.h"

namespace corvane::art {

void DrawText(QPainter& painter, QPointF baseline, const QString& text, qreal pixelSize,
              const QColor& colour, bool bold, TextAlign align, qreal letterSpacing) {
  // Outlines are taken at a large size and scaled down: no hinting, no rounding of the size.
  constexpr int kOutlineSize = 200;
  QFont font("Liberation Sans");
  font.setPixelSize(kOutlineSize);
  font.setBold(bold);
  if (letterSpacing != 0) {
    // Spacing is given in final pixels, so it is enlarged like the glyphs: 1.2 at size 6.5 becomes
    // about 36.9 here and shrinks back to 1.2.
    font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing * kOutlineSize / pixelSize);
  }
  QPainterPath path;
  path.addText(0, 0, font, text);
  const qreal scale = pixelSize / kOutlineSize;
  const QRectF box = path.boundingRect();
  qreal x = baseline.x();
  // The ink need not start at 0, so box.left() counts too.
  if (align == TextAlign::Centre) x -= (box.left() + box.width() / 2) * scale;
  if (align == TextAlign::Right) x -= box.right() * scale;
  painter.save();
  painter.translate(x, baseline.y());
  painter.scale(scale, scale);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  painter.drawPath(path);
  painter.restore();
}

}  // namespace corvane::art
