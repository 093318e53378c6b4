/*
 * Turns a template's font and its dialog-unit rectangles into pixels. DialogFont gives the font,
 * BaseUnitsOf measures it, and the converters scale x and width by units.x / 4 and y and height by
 * units.y / 8, rounding in MulDivRounded.
 */
#include "ui/dialogkit/dialog_units.h"

#include <QFontMetrics>
#include <QStringList>
#include <cstdint>
#include <cstring>

namespace corvane::ui {

namespace {

// Faces of the Windows dialog templates and what stands in for them here.
struct FaceSubstitute {
  const char* face;
  const char* substitute;
};
constexpr FaceSubstitute kFaceSubstitutes[] = {
    {"MS Shell Dlg", "Liberation Sans"},
    {"MS Shell Dlg 2", "Liberation Sans"},
};

}  // namespace

QFont DialogFont(const char* face, int points) {
  for (const FaceSubstitute& entry : kFaceSubstitutes) {
    // The isEmpty test keeps a substitute registered earlier and stops repeated calls from adding
    // the entry again.
    if (std::strcmp(entry.face, face) == 0 && QFont::substitutes(entry.face).isEmpty())
      QFont::insertSubstitution(entry.face, entry.substitute);
  }
  QFont font(face);
  font.setPointSize(points);
  return font;
}

DialogBaseUnits BaseUnitsOf(const QFont& font, const QPaintDevice* device) {
  const QFontMetrics metrics = device ? QFontMetrics(font, device) : QFontMetrics(font);
  const int letters =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // With an advance of 390 pixels, 390 / 26 = 15 and (15 + 1) / 2 = 8, the average 7.5 rounded up.
  return {(letters / 26 + 1) / 2, metrics.height()};
}

int MulDivRounded(int a, int b, int c) {
  const std::int64_t product = static_cast<std::int64_t>(a) * b;
  const std::int64_t half = c / 2;
  // Integer division truncates towards zero, so the half takes the product's sign: -3 * 2 / 4
  // becomes (-6 - 2) / 4 = -2.
  return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

int DialogUnitsToPixelsX(int x, DialogBaseUnits units) { return MulDivRounded(x, units.x, 4); }
int DialogUnitsToPixelsY(int y, DialogBaseUnits units) { return MulDivRounded(y, units.y, 8); }

QRect DialogUnitsToPixels(const QRect& rect, DialogBaseUnits units) {
  return {DialogUnitsToPixelsX(rect.x(), units), DialogUnitsToPixelsY(rect.y(), units),
          DialogUnitsToPixelsX(rect.width(), units), DialogUnitsToPixelsY(rect.height(), units)};
}

}  // namespace corvane::ui
