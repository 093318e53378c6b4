#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

namespace corvane::test {

inline bool IsWhite(QRgb pixel) { return (pixel & 0x00FFFFFFu) == 0x00FFFFFFu; }

// Empty when `rendered` shows, at `at`, the top-left `part` of `bitmap` with every
// white pixel showing `background` and every other pixel exactly the bitmap's;
// otherwise where and how it differs.
inline QString KeyedMismatch(const QImage& rendered, QPoint at, const QImage& bitmap, QSize part,
                             QRgb background) {
  const QRect drawn = QRect(QPoint(0, 0), part).intersected(bitmap.rect());
  for (int y = drawn.top(); y <= drawn.bottom(); ++y) {
    for (int x = drawn.left(); x <= drawn.right(); ++x) {
      const QRgb source = bitmap.pixel(x, y);
      const QRgb want = IsWhite(source) ? background : source;
      const QRgb got = rendered.pixel(at.x() + x, at.y() + y);
      if ((got & 0x00FFFFFFu) != (want & 0x00FFFFFFu)) {
        return QString("bitmap pixel (%1,%2) at (%3,%4): want %5, got %6")
            .arg(x).arg(y).arg(at.x() + x).arg(at.y() + y)
            .arg(want & 0x00FFFFFFu, 6, 16, QChar('0'))
            .arg(got & 0x00FFFFFFu, 6, 16, QChar('0'));
      }
    }
  }
  return {};
}

// White pixels with some other colour left and right of them on their row: white
// inside the drawing, not only round it.
inline int InnerWhiteCount(const QImage& bitmap, QSize part) {
  const QRect area = QRect(QPoint(0, 0), part).intersected(bitmap.rect());
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    int first = -1;
    int last = -1;
    for (int x = area.left(); x <= area.right(); ++x) {
      if (!IsWhite(bitmap.pixel(x, y))) {
        if (first < 0) first = x;
        last = x;
      }
    }
    for (int x = first + 1; first >= 0 && x < last; ++x) {
      if (IsWhite(bitmap.pixel(x, y))) ++count;
    }
  }
  return count;
}

}  // namespace corvane::test
