/*
 * Renders a device as a small square icon on a transparent ground and puts a round badge over its
 * lower right corner. The device comes from the same drawing functions as the large pictures,
 * scaled to the icon, while the badge is sized directly in pixels. Variant 3 then goes through a
 * reduction to 256 colours; the others stay 32-bit.
 */
#include <QHash>
#include <QList>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <climits>

#include "art.h"

namespace corvane::art {
namespace {

// The flashing badge: a green disc with a white arrow pointing down into a bar.
void DrawBadge(QPainter& painter, int extent) {
  // For an extent of 48 the radius is 8.16 and the centre 38.4, which leaves 1.44 free at the
  // right and bottom.
  const qreal r = extent * 0.17;
  const QPointF c(extent - r - extent * 0.03, extent - r - extent * 0.03);
  QRadialGradient disc(c - QPointF(r * 0.3, r * 0.4), r * 1.3);
  disc.setColorAt(0, QColor(129, 212, 120));
  disc.setColorAt(1, QColor(46, 125, 50));
  painter.setPen(QPen(QColor(27, 94, 32), extent / 48.0));
  painter.setBrush(disc);
  painter.drawEllipse(c, r, r);
  // The arrow is laid out in tenths of the radius, so it keeps its shape at every size.
  const qreal u = r / 10;
  const QPointF arrow[] = {{c.x() - 2 * u, c.y() - 6 * u}, {c.x() + 2 * u, c.y() - 6 * u},
                           {c.x() + 2 * u, c.y() - 1 * u}, {c.x() + 5 * u, c.y() - 1 * u},
                           {c.x(), c.y() + 4 * u},         {c.x() - 5 * u, c.y() - 1 * u},
                           {c.x() - 2 * u, c.y() - 1 * u}};
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  painter.drawPolygon(arrow, 7);
  painter.drawRect(QRectF(c.x() - 5 * u, c.y() + 5.5 * u, 10 * u, 1.8 * u));
}

// Down to 8 bits per pixel: a palette of the most used colours (index 0 transparent),
// each pixel taking its nearest entry; alpha becomes on or off.
QImage ToPalette(const QImage& argb) {
  QHash<QRgb, int> counts;
  for (int y = 0; y < argb.height(); ++y) {
    for (int x = 0; x < argb.width(); ++x) {
      const QRgb p = argb.pixel(x, y);
      if (qAlpha(p) < 128) continue;
      // Dropping the low three bits counts nearly equal shades as one, so gradients do not crowd
      // out the other colours.
      ++counts[qRgb(qRed(p) & 0xF8, qGreen(p) & 0xF8, qBlue(p) & 0xF8)];
    }
  }
  QList<QPair<int, QRgb>> ranked;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) ranked.append(qMakePair(it.value(), it.key()));
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    // QHash has no fixed order, so ties are settled by colour value to keep the palette the same
    // on every run.
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  QList<QRgb> table{qRgba(0, 0, 0, 0)};
  for (const auto& entry : ranked) {
    if (table.size() == 256) break;
    table.append(entry.second | 0xFF000000u);
  }
  QImage indexed(argb.size(), QImage::Format_Indexed8);
  indexed.setColorTable(table);
  for (int y = 0; y < argb.height(); ++y) {
    for (int x = 0; x < argb.width(); ++x) {
      const QRgb p = argb.pixel(x, y);
      int best = 0;
      if (qAlpha(p) >= 128) {
        int bestDistance = INT_MAX;
        // Starts at 1 so that an opaque pixel cannot match the transparent entry.
        for (int i = 1; i < table.size(); ++i) {
          const int dr = qRed(p) - qRed(table[i]);
          const int dg = qGreen(p) - qGreen(table[i]);
          const int db = qBlue(p) - qBlue(table[i]);
          const int distance = dr * dr + dg * dg + db * db;
          if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
          }
        }
      }
      indexed.setPixel(x, y, static_cast<uint>(best));
    }
  }
  return indexed;
}

}  // namespace

QImage VariantIcon(int variant, int extent) {
  QImage image(extent, extent, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  {
    // This painter ends with its block, as an image takes one painter at a time; the next starts
    // without the scaling.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal box = variant == 3 ? 230 : 200;
    const qreal scale = extent / box;
    // Centres the wide dock vertically: at 48 its height is 41.7, so it moves down 3.1. For the
    // others this is 0.
    painter.translate(0, (extent - 200 * scale) / 2);
    painter.scale(scale, scale);
    switch (variant) {
      case 0:
        DrawPistolScanner(painter);
        break;
      case 2:
        DrawMobilePrinter(painter);
        break;
      case 3:
        DrawCradle(painter);
        break;
      default: {
        // A handheld fills the icon's height.
        HandheldLook look = Vx300Look();
        if (variant == 5) look.keypad = false;
        if (variant == 4) look.rubberCorners = true;
        if (variant == 1) {
          look.bodyEdge = QColor(21, 52, 82);
          look.bodyCentre = QColor(40, 88, 130);
          look.screenTop = QColor(0, 77, 64);
          look.screenBottom = QColor(0, 121, 107);
        }
        const qreal s = 200.0 / kHandheldHeight * 0.98;
        // The device takes 98% of the height and sits 14 left of centre, leaving more room for the
        // badge.
        painter.translate(100 - kHandheldWidth * s / 2 - 14, 2);
        painter.scale(s, s);
        DrawHandheld(painter, look);
        break;
      }
    }
  }
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    DrawBadge(painter, extent);
  }
  // The cradle's icon is the one 8-bit image among them.
  return variant == 3 ? ToPalette(image) : image;
}

}  // namespace corvane::art
