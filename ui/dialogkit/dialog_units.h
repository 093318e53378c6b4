#pragma once

#include <QFont>
#include <QRect>

class QPaintDevice;

namespace corvane::ui {

// The dialog base units of a font: its average character width and its
// character height in pixels. A dialog unit is a quarter of the width
// horizontally and an eighth of the height vertically.
struct DialogBaseUnits {
  int x = 0;
  int y = 0;
};

// The template's dialog font. Faces that the system lacks (the Windows dialog
// face "MS Shell Dlg") are substituted by a metric-friendly one first, so
// fixed layouts do not clip.
QFont DialogFont(const char* face, int points);

// Average width: the advance of the 52 letters A-Z and a-z, divided by 26 and
// halved with rounding, as the dialog-unit definition takes it; height: the
// font's line height.
DialogBaseUnits BaseUnitsOf(const QFont& font, const QPaintDevice* device = nullptr);

// a * b / c for c > 0, rounded half away from zero, in 64 bits.
int MulDivRounded(int a, int b, int c);

int DialogUnitsToPixelsX(int x, DialogBaseUnits units);
int DialogUnitsToPixelsY(int y, DialogBaseUnits units);
QRect DialogUnitsToPixels(const QRect& rect, DialogBaseUnits units);

}  // namespace corvane::ui
