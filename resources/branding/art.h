#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QString>

class QPainter;

namespace corvane::art {

// How a handheld terminal looks; every variant that is a handheld is one of these.
struct HandheldLook {
  QColor bodyEdge;       // housing at its sides
  QColor bodyCentre;     // housing at its middle
  QColor trim;           // side keys and rubber corners
  QColor accent;         // ring round the navigation pad
  QColor scanKey;        // the centre key of the navigation pad
  QColor screenTop;
  QColor screenBottom;
  QString model;         // shown on the screen
  bool keypad = true;    // false: a tall touch screen and a home key
  bool rubberCorners = false;
};

// Size of the handheld's design space: every handheld is drawn into this box
// (side keys stand out 3 units on either side) and scaled by the caller.
inline constexpr qreal kHandheldWidth = 100;
inline constexpr qreal kHandheldHeight = 188;

HandheldLook Vx300Look();

// The drawings, each into the painter's current coordinates, on whatever is there.
void DrawHandheld(QPainter& painter, const HandheldLook& look);
void DrawPistolScanner(QPainter& painter);   // into a 200 x 200 box
void DrawMobilePrinter(QPainter& painter);   // into a 200 x 200 box
void DrawCradle(QPainter& painter);          // into a 230 x 200 box

// Variant pictures, 24 bits per pixel on white. `ratio` pixels per unit: 2 draws
// the same picture for a screen of twice the density, as sharp.
QImage VariantPicture(int variant, int ratio = 1);

// The word mark, 191 x 56 units, 24 bits per pixel on white; the mark fills the
// top-left 186 x 45.
QImage WordMarkLogo(int ratio = 1);

// The variant's icon: one image with alpha, at `extent` pixels square.
QImage VariantIcon(int variant, int extent);

// Text drawn as outlines, so it scales with the painter and has fractional sizes.
enum class TextAlign { Left, Centre, Right };
void DrawText(QPainter& painter, QPointF baseline, const QString& text, qreal pixelSize,
              const QColor& colour, bool bold, TextAlign align = TextAlign::Centre,
              qreal letterSpacing = 0);

}  // namespace corvane::art
