/*
 * Draws the logo on white: a tile with a bolt at the left and two lines of text beside it. Each
 * line's font size is worked out from the width it should fill, then handed to DrawText.
 */
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "art.h"

namespace corvane::art {
namespace {

// The mark: a lightning bolt, for flashing, knocked out of a blue tile.
void DrawMark(QPainter& painter, const QRectF& tile) {
  QLinearGradient blue(tile.topLeft(), tile.bottomRight());
  blue.setColorAt(0, QColor(30, 136, 229));
  blue.setColorAt(1, QColor(13, 60, 140));
  painter.setPen(Qt::NoPen);
  painter.setBrush(blue);
  painter.drawRoundedRect(tile, 9, 9);

  const qreal x = tile.left();
  const qreal y = tile.top();
  // The bolt's points are on a grid of 40 by 40, scaled to the tile.
  const qreal s = tile.width() / 40;
  const QPointF bolt[] = {{x + 23 * s, y + 5 * s},  {x + 10 * s, y + 23 * s},
                          {x + 19 * s, y + 23 * s}, {x + 15 * s, y + 36 * s},
                          {x + 30 * s, y + 16 * s}, {x + 21 * s, y + 16 * s},
                          {x + 25 * s, y + 5 * s}};
  painter.setBrush(Qt::white);
  painter.drawPolygon(bolt, 7);
}

// The pixel size at which `text` is `width` wide.
qreal SizeForWidth(const QString& text, qreal width, bool bold, qreal letterSpacing) {
  // Font and weight must match those DrawText uses, or the measured width will not be the drawn
  // one. The text needs visible glyphs, since their width is the divisor.
  constexpr int kProbe = 200;
  QFont font("Liberation Sans");
  font.setPixelSize(kProbe);
  font.setBold(bold);
  QPainterPath probe;
  probe.addText(0, 0, font, text);
  // Spacing is fixed in pixels, so take it out before scaling the glyphs.
  const qreal gaps = letterSpacing * (text.size() - 1);
  return (width - gaps) / probe.boundingRect().width() * kProbe;
}

}  // namespace

QImage WordMarkLogo(int ratio) {
  QImage image(191 * ratio, 56 * ratio, QImage::Format_RGB888);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(ratio, ratio);

  DrawMark(painter, QRectF(2, 2, 40, 40));

  const QString word = "CORVANE";
  const qreal wordSize = SizeForWidth(word, 132, true, 1.5);
  DrawText(painter, QPointF(50, 29), word, wordSize, QColor(13, 44, 84), true, TextAlign::Left,
           1.5);
  const QString line = "FIRMWARE FLASHING";
  const qreal lineSize = SizeForWidth(line, 131, true, 1.2);
  DrawText(painter, QPointF(50.5, 41), line, lineSize, QColor(25, 118, 210), true,
           TextAlign::Left, 1.2);
  return image;
}

}  // namespace corvane::art
