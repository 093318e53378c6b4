/*
 * Paints a handheld, a pistol scanner, a receipt printer and a charging dock as vector shapes, and
 * turns one of them into an image by variant number. Each device is built back to front in its own
 * fixed coordinates, so the order of the calls decides what covers what. HandheldLook carries the
 * colours and options that make several handhelds out of one drawing. The whole-device functions
 * save and restore the painter, while the small helpers leave their pen and brush behind, so
 * callers set both again before the next shape.
 */
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "art.h"

namespace corvane::art {
namespace {

// A status light that is off.
const QColor kUnlitLight(96, 104, 98);

// The gradient runs in the painter's coordinates, not relative to the shape filled with it. The
// box passed in must therefore span the same heights as that shape, or the shading is cut off or
// shifted.
QLinearGradient Vertical(const QRectF& box, const QColor& top, const QColor& bottom) {
  QLinearGradient gradient(box.topLeft(), box.bottomLeft());
  gradient.setColorAt(0, top);
  gradient.setColorAt(1, bottom);
  return gradient;
}

// A key cap: a rounded body, lit from above, with a dark rim.
void DrawKey(QPainter& painter, const QRectF& box, qreal radius, const QColor& colour) {
  // Qt's factors are percentages: darker(230) divides the brightness by 2.3 and lighter(135)
  // multiplies it by 1.35, so one colour gives the rim and both ends of the shading.
  painter.setPen(QPen(colour.darker(230), 0.8));
  painter.setBrush(Vertical(box, colour.lighter(135), colour.darker(115)));
  painter.drawRoundedRect(box, radius, radius);
  painter.setPen(QPen(QColor(255, 255, 255, 50), 0.6));
  painter.setBrush(Qt::NoBrush);
  // The highlight starts and ends one radius in from the sides, which keeps it on the straight
  // part of the top edge.
  painter.drawLine(QPointF(box.left() + radius, box.top() + 0.9),
                   QPointF(box.right() - radius, box.top() + 0.9));
}

// Everything is placed from the bar's own edges, so the same code serves a screen of any position
// or width.
void DrawStatusBar(QPainter& painter, const QRectF& screen) {
  const QRectF bar(screen.left(), screen.top(), screen.width(), 9);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0, 0, 0, 70));
  painter.drawRect(bar);
  // Signal bars.
  painter.setBrush(Qt::white);
  for (int i = 0; i < 4; ++i) {
    // Heights come out as 1.5, 2.7, 3.9 and 5.1. Subtracting h from a common base line makes the
    // bars grow upwards.
    const qreal h = 1.5 + i * 1.2;
    painter.drawRect(QRectF(bar.left() + 3 + i * 2.2, bar.bottom() - 2 - h, 1.5, h));
  }
  // Battery.
  const QRectF battery(bar.right() - 13, bar.top() + 2.5, 9, 4.5);
  painter.setPen(QPen(Qt::white, 0.8));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(battery);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  // The small contact sits just outside the outline on the right; the next rectangle is the
  // charge, 5 wide inside a body of 9.
  painter.drawRect(QRectF(battery.right() + 0.4, battery.top() + 1.3, 1, 1.9));
  painter.drawRect(QRectF(battery.left() + 1.2, battery.top() + 1.2, 5, 2.1));
  DrawText(painter, QPointF(screen.center().x(), bar.bottom() - 2.2), "10:42", 6, Qt::white, true);
}

// The device's home screen: its model and rows of app tiles. Nothing on it
// reads as a state of its own (no progress, no message): beside the log it
// could be taken for the job's.
void DrawHomeScreen(QPainter& painter, const QRectF& screen, const HandheldLook& look, int rows) {
  const qreal cx = screen.center().x();
  DrawText(painter, QPointF(cx, screen.top() + 26), look.model, 12, Qt::white, true);
  // Twelve colours for three tiles a row allow at most four rows; a larger count would read past
  // the end of the array.
  const QColor tiles[] = {QColor(255, 167, 38), QColor(102, 187, 106), QColor(66, 165, 245),
                          QColor(239, 83, 80),  QColor(171, 71, 188),  QColor(38, 198, 218),
                          QColor(255, 202, 40), QColor(141, 110, 99),  QColor(236, 64, 122),
                          QColor(92, 107, 192), QColor(156, 204, 101), QColor(255, 112, 67)};
  // Tile size and spacing follow the room there is. Four rows end at 34 + 3 * 25 + 16 = 125 below
  // the top of a screen 142 high, two rows at 34 + 19 + 13 = 66 of 70.
  const qreal size = rows > 2 ? 16 : 13;
  const qreal rowGap = rows > 2 ? 9 : 6;
  // Three tiles leave four equal gaps, counting the two margins: a screen 76 wide with tiles of 16
  // gives (76 - 48) / 4 = 7.
  const qreal gap = (screen.width() - 3 * size) / 4;
  for (int i = 0; i < 3 * rows; ++i) {
    // The remainder picks the column and the quotient the row. With four rows, tile 7 is in column
    // 1 of row 2, at 30 from the left and 84 from the top.
    const QRectF tile(screen.left() + gap + (i % 3) * (size + gap),
                      screen.top() + 34 + (i / 3) * (size + rowGap), size, size);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Vertical(tile, tiles[i].lighter(115), tiles[i].darker(110)));
    painter.drawRoundedRect(tile, size / 4, size / 4);
    painter.setBrush(Qt::white);
    painter.drawEllipse(tile.center(), size / 5, size / 5);
  }
}

// Layers go on from the back: bezel, lit background, status bar and tiles, then the glare over
// them all.
void DrawScreen(QPainter& painter, const QRectF& bezel, const HandheldLook& look) {
  painter.setPen(QPen(QColor(8, 9, 11), 0.8));
  painter.setBrush(QColor(18, 21, 26));
  painter.drawRoundedRect(bezel, 7, 7);
  // The bezel shows as a frame 4 wide, so a bezel of 84 by 78 leaves a screen of 76 by 70.
  const QRectF screen = bezel.adjusted(4, 4, -4, -4);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Vertical(screen, look.screenTop, look.screenBottom));
  painter.drawRoundedRect(screen, 2.5, 2.5);
  painter.save();
  // Keeps the contents inside the screen's rectangle. The restore at the end takes the clip away
  // again; without it the keys drawn next would be cut off.
  painter.setClipRect(screen);
  DrawStatusBar(painter, screen);
  // A keypad leaves a screen only about half as high, hence two rows of tiles instead of four.
  DrawHomeScreen(painter, screen, look, look.keypad ? 2 : 4);
  // Glass: a soft diagonal glare.
  QPainterPath glare;
  // The glare is a slanted four-sided shape, 62% of the width at the top and 22% at the bottom.
  // Its alpha of 16 out of 255 keeps the tiles readable through it.
  glare.moveTo(screen.left(), screen.top());
  glare.lineTo(screen.left() + screen.width() * 0.62, screen.top());
  glare.lineTo(screen.left() + screen.width() * 0.22, screen.bottom());
  glare.lineTo(screen.left(), screen.bottom());
  glare.closeSubpath();
  painter.setBrush(QColor(255, 255, 255, 16));
  painter.drawPath(glare);
  painter.restore();
}

void DrawNavigationPad(QPainter& painter, QPointF centre, const HandheldLook& look) {
  // The gradient's centre lies 5 above the pad's, so the light seems to come from above, as on the
  // keys.
  QRadialGradient ring(centre - QPointF(0, 5), 16);
  ring.setColorAt(0, QColor(96, 104, 114));
  ring.setColorAt(1, QColor(44, 49, 56));
  painter.setPen(QPen(look.accent, 1.4));
  painter.setBrush(ring);
  painter.drawEllipse(centre, 13, 13);
  // Arrows.
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(200, 206, 214));
  for (int quarter = 0; quarter < 4; ++quarter) {
    painter.save();
    // Moving the origin to the centre first makes each turn go around the pad's middle. One upward
    // arrow then serves all four directions, at 0, 90, 180 and 270 degrees.
    painter.translate(centre);
    painter.rotate(90.0 * quarter);
    // The arrow lies between 8.2 and 11 from the centre, outside the middle key's radius of 5.6
    // and inside the ring's 13.
    const QPointF arrow[] = {{0, -11}, {-2.4, -8.2}, {2.4, -8.2}};
    painter.drawPolygon(arrow, 3);
    painter.restore();
  }
  // The highlight sits up and to the left of the middle, which makes the key look domed.
  QRadialGradient key(centre - QPointF(1.5, 2), 7);
  key.setColorAt(0, look.scanKey.lighter(140));
  key.setColorAt(1, look.scanKey.darker(120));
  painter.setPen(QPen(look.scanKey.darker(200), 0.8));
  painter.setBrush(key);
  painter.drawEllipse(centre, 5.6, 5.6);
}

void DrawSoftKeys(QPainter& painter) {
  const QColor key(70, 76, 84);
  // These are positions in the handheld's coordinates. The keys end at 31 and start again at 69,
  // leaving room for the navigation pad, which reaches from 37 to 63. Moving either means checking
  // the other.
  const QRectF keys[] = {{9, 97, 22, 7.5}, {69, 97, 22, 7.5}, {9, 110, 22, 7.5}, {69, 110, 22, 7.5}};
  const QColor marks[] = {QColor(102, 210, 110), QColor(240, 90, 80), QColor(220, 224, 230),
                          QColor(220, 224, 230)};
  for (int i = 0; i < 4; ++i) {
    DrawKey(painter, keys[i], 3.75, key);
    painter.setPen(Qt::NoPen);
    // Marks pair with keys by index: green on the upper left, red on the upper right, pale grey on
    // the lower two.
    painter.setBrush(marks[i]);
    const QPointF c = keys[i].center();
    painter.drawRoundedRect(QRectF(c.x() - 4, c.y() - 0.8, 8, 1.6), 0.8, 0.8);
  }
}

void DrawKeypad(QPainter& painter) {
  const char* const labels[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "0", "#"};
  const QColor key(74, 80, 88);
  for (int i = 0; i < 12; ++i) {
    // Keys are 26 by 11 on a pitch of 28 by 13, so 2 stays free between them. Index 10, the "0",
    // falls in column 1 of row 3, at x 37 and y 164, and that last row ends at 175.
    const QRectF box(9 + (i % 3) * 28.0, 125 + (i / 3) * 13.0, 26, 11);
    DrawKey(painter, box, 3, key);
    // DrawText takes a baseline, not a middle, so it is set 3 below the key's centre to bring the
    // digit to mid-height.
    DrawText(painter, QPointF(box.center().x(), box.center().y() + 3), labels[i], 8.5, Qt::white,
             true);
  }
}

// Strokes the whole outline once per corner, but through a clip that lets only that corner show.
// The guards thus follow the body's rounding exactly, whatever path is passed in.
void DrawRubberCorners(QPainter& painter, const QPainterPath& body, const QColor& trim) {
  // Each square reaches 4 outside the body and 24 inside. That holds the outer half of the stroke,
  // which is 3 wide, and the full corner radius of 20.
  const QRectF corners[] = {{-4, -4, 28, 28},
                            {kHandheldWidth - 24, -4, 28, 28},
                            {-4, kHandheldHeight - 24, 28, 28},
                            {kHandheldWidth - 24, kHandheldHeight - 24, 28, 28}};
  for (const QRectF& corner : corners) {
    painter.save();
    painter.setClipRect(corner);
    painter.setPen(QPen(trim, 6));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(body);
    painter.restore();
  }
}

}  // namespace

// The base that the other handhelds start from and then override in part. The keypad and
// rubberCorners options are not touched here and stay as HandheldLook constructs them.
HandheldLook Vx300Look() {
  HandheldLook look;
  look.bodyEdge = QColor(30, 34, 40);
  look.bodyCentre = QColor(62, 69, 79);
  look.trim = QColor(245, 124, 0);
  look.accent = QColor(33, 150, 243);
  look.scanKey = QColor(255, 143, 0);
  look.screenTop = QColor(13, 71, 161);
  look.screenBottom = QColor(25, 118, 210);
  look.model = "VX300";
  return look;
}

// Draws in a box from (0, 0) to (kHandheldWidth, kHandheldHeight); the caller moves and scales the
// painter beforehand. The side keys stand out 3 beyond the box on both sides, so a tight fit needs
// a margin.
void DrawHandheld(QPainter& painter, const HandheldLook& look) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);

  // Side keys first: the housing covers their inner half.
  painter.setPen(QPen(look.trim.darker(170), 0.8));
  // Only the heights matter to a vertical gradient, so a box 1 wide at the keys' height shades
  // both of them.
  painter.setBrush(Vertical(QRectF(0, 52, 1, 24), look.trim.lighter(120), look.trim.darker(120)));
  painter.drawRoundedRect(QRectF(-3, 52, 7, 24), 2, 2);
  painter.drawRoundedRect(QRectF(kHandheldWidth - 4, 52, 7, 24), 2, 2);

  QPainterPath body;
  body.addRoundedRect(QRectF(0, 0, kHandheldWidth, kHandheldHeight), 20, 20);
  QLinearGradient housing(0, 0, kHandheldWidth, 0);
  // The middle 60% has one flat colour and the sides fall off to the edge colour, the right one
  // darker still, which makes the front look rounded.
  housing.setColorAt(0, look.bodyEdge);
  housing.setColorAt(0.2, look.bodyCentre);
  housing.setColorAt(0.8, look.bodyCentre);
  housing.setColorAt(1, look.bodyEdge.darker(120));
  painter.setPen(QPen(look.bodyEdge.darker(180), 1.4));
  painter.setBrush(housing);
  painter.drawPath(body);

  // Sheen over the upper housing.
  painter.setPen(Qt::NoPen);
  // The white fades out at 45% of the height. Below that the gradient stays fully transparent, so
  // the lower edge of the sheen does not show.
  QLinearGradient sheen(0, 0, 0, kHandheldHeight * 0.45);
  sheen.setColorAt(0, QColor(255, 255, 255, 34));
  sheen.setColorAt(1, QColor(255, 255, 255, 0));
  painter.setBrush(sheen);
  painter.drawRoundedRect(QRectF(3, 3, kHandheldWidth - 6, kHandheldHeight * 0.45), 17, 17);

  // Has to follow the housing and the sheen, which would otherwise paint over the inner half of
  // the guards.
  if (look.rubberCorners) DrawRubberCorners(painter, body, look.trim);

  // Scan window on the top edge.
  const QRectF window(30, 2.8, 40, 5.2);
  painter.setBrush(Vertical(window, QColor(150, 24, 32), QColor(58, 6, 10)));
  painter.setPen(QPen(QColor(20, 2, 4), 0.6));
  painter.drawRoundedRect(window, 2.6, 2.6);

  if (look.keypad) {
    // This bezel ends at 13 + 78 = 91, just above the soft keys at 97. Without a keypad it runs to
    // 163 and a single key at 169 takes the place of all the others.
    DrawScreen(painter, QRectF(8, 13, 84, 78), look);
    DrawSoftKeys(painter);
    DrawNavigationPad(painter, QPointF(50, 107.5), look);
    DrawKeypad(painter);
  } else {
    DrawScreen(painter, QRectF(8, 13, 84, 150), look);
    DrawKey(painter, QRectF(38, 169, 24, 8), 4, QColor(70, 76, 84));
  }

  // Microphone slot.
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(14, 16, 19));
  painter.drawRoundedRect(QRectF(42, 180.5, 16, 2.4), 1.2, 1.2);
  painter.restore();
}

// Draws within an area of 200 by 200. Handle and trigger come first so that the head covers their
// upper ends.
void DrawPistolScanner(QPainter& painter) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor shell(255, 193, 7);
  const QColor rubber(45, 50, 57);

  // Handle, leaning back.
  painter.save();
  // The handle turns about a point inside the head. A negative angle turns it counterclockwise,
  // which swings the lower end to the right: the point 98 down the grip lands near (152, 179).
  painter.translate(128, 84);
  painter.rotate(-14);
  const QRectF grip(-20, -6, 40, 104);
  painter.setPen(QPen(rubber.darker(180), 1.4));
  QLinearGradient gripShade(grip.topLeft(), grip.topRight());
  gripShade.setColorAt(0, rubber.lighter(130));
  gripShade.setColorAt(1, rubber.darker(130));
  painter.setBrush(gripShade);
  painter.drawRoundedRect(grip, 16, 16);
  painter.setPen(QPen(QColor(255, 255, 255, 28), 1.2));
  // The ribs are drawn before the restore, so they tilt with the grip.
  for (int i = 0; i < 5; ++i) {
    painter.drawLine(QPointF(-16, 40 + i * 9), QPointF(16, 40 + i * 9));
  }
  painter.restore();

  // Trigger.
  painter.save();
  // The pivot's y of 98 is the head's lower edge, 40 + 58, and the angle matches the handle's.
  painter.translate(96, 98);
  painter.rotate(-14);
  painter.setPen(QPen(QColor(20, 22, 26), 1));
  painter.setBrush(Vertical(QRectF(-6, 0, 12, 26), QColor(90, 98, 108), QColor(40, 44, 50)));
  painter.drawRoundedRect(QRectF(-6, 0, 12, 26), 5, 5);
  painter.restore();

  // Head.
  const QRectF head(18, 40, 160, 58);
  painter.setPen(QPen(shell.darker(190), 1.4));
  painter.setBrush(Vertical(head, shell.lighter(120), shell.darker(125)));
  painter.drawRoundedRect(head, 26, 26);
  // Dark top band with the status light.
  const QRectF band(40, 42.5, 118, 12);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Vertical(band, rubber.lighter(140), rubber));
  painter.drawRoundedRect(band, 6, 6);
  painter.setBrush(kUnlitLight);
  painter.drawEllipse(QPointF(146, 48.5), 2.8, 2.8);
  // Nose with the scan window.
  const QRectF nose(10, 46, 22, 46);
  // The nose starts at 10, ahead of the head's edge at 18, and is drawn after it so that it
  // overlaps the front as a separate part.
  painter.setPen(QPen(QColor(20, 22, 26), 1.2));
  painter.setBrush(Vertical(nose, rubber.lighter(120), rubber.darker(120)));
  painter.drawRoundedRect(nose, 9, 9);
  const QRectF window(12.5, 52, 8, 34);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Vertical(window, QColor(170, 28, 36), QColor(70, 8, 12)));
  painter.drawRoundedRect(window, 3, 3);
  // A translucent strip over the red gives the window a reflection.
  painter.setBrush(QColor(255, 255, 255, 80));
  painter.drawRoundedRect(QRectF(14, 54, 2, 14), 1, 1);
  DrawText(painter, QPointF(100, 80), "VS10", 15, Qt::white, true);
  DrawText(painter, QPointF(100, 89.5), "SCANNER", 6.5, rubber, true, TextAlign::Centre, 1.2);
  painter.restore();
}

// Also fits an area of 200 by 200. The paper is drawn first and runs down to 74, so the housing
// from 60 hides its end and it seems to come out of the printer.
void DrawMobilePrinter(QPainter& painter) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor cover(55, 71, 79);
  const QColor housing(207, 214, 221);

  // Receipt paper coming out of the slot (paper white, a touch warmer than the page).
  QPainterPath paper;
  paper.moveTo(62, 74);
  paper.lineTo(62, 14);
  // Tears the top edge into teeth. The ten steps of 7.6 make up the paper's width of 76, and the
  // points alternate between 10 and 14: the first is (65.8, 10), the last (134.2, 14).
  for (int i = 0; i < 10; ++i) {
    paper.lineTo(62 + i * 7.6 + 3.8, i % 2 == 0 ? 10 : 14);
  }
  paper.lineTo(138, 14);
  paper.lineTo(138, 74);
  paper.closeSubpath();
  painter.setPen(QPen(QColor(176, 180, 186), 1));
  painter.setBrush(QColor(252, 250, 243));
  painter.drawPath(paper);
  painter.setPen(QPen(QColor(150, 156, 164), 1.6));
  for (int i = 0; i < 5; ++i) {
    // Alternating lengths look like printed lines. The last one, at 56, still clears the housing's
    // top at 60.
    const qreal width = (i % 2 == 0) ? 52 : 38;
    painter.drawLine(QPointF(72, 24 + i * 8), QPointF(72 + width, 24 + i * 8));
  }

  // Housing.
  const QRectF box(30, 60, 140, 118);
  painter.setPen(QPen(housing.darker(170), 1.4));
  painter.setBrush(Vertical(box, housing.lighter(104), housing.darker(118)));
  painter.drawRoundedRect(box, 20, 20);
  // Cover with the paper slot.
  const QRectF lid(36, 64, 128, 46);
  painter.setPen(QPen(cover.darker(170), 1));
  painter.setBrush(Vertical(lid, cover.lighter(130), cover));
  painter.drawRoundedRect(lid, 15, 15);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(20, 24, 28));
  painter.drawRoundedRect(QRectF(56, 70, 88, 5), 2.5, 2.5);
  DrawText(painter, QPointF(100, 98), "VP20", 16, Qt::white, true);

  // Display and keys.
  const QRectF display(46, 122, 64, 26);
  painter.setPen(QPen(QColor(15, 18, 22), 1));
  painter.setBrush(Vertical(display, QColor(21, 101, 192), QColor(13, 71, 161)));
  painter.drawRoundedRect(display, 4, 4);
  // The display's clock, no state of the printer's.
  DrawText(painter, QPointF(display.center().x(), display.top() + 17), "10:42", 11, Qt::white, true);
  DrawKey(painter, QRectF(120, 122, 34, 11), 5.5, QColor(67, 160, 71));
  DrawKey(painter, QRectF(120, 137, 34, 11), 5.5, QColor(90, 98, 108));
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 255, 255, 210));
  // Both marks are centred on x 137, the middle of the keys; they move with the keys only if
  // changed by hand.
  painter.drawRect(QRectF(133, 126.8, 8, 1.6));
  painter.drawRect(QRectF(133, 141.8, 8, 1.6));
  // Status lights, unlit: a lit one could be read as the job's state.
  painter.setBrush(kUnlitLight);
  painter.drawEllipse(QPointF(52, 160), 2.6, 2.6);
  painter.drawEllipse(QPointF(61, 160), 2.6, 2.6);
  painter.restore();
}

// Needs an area 230 wide and 200 high, unlike the other devices.
void DrawCradle(QPainter& painter) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor base(48, 54, 62);

  // Back of the dock, behind what sits in it.
  const QRectF back(16, 118, 198, 40);
  painter.setPen(QPen(base.darker(170), 1.2));
  painter.setBrush(Vertical(back, base.lighter(150), base.lighter(110)));
  painter.drawRoundedRect(back, 12, 12);

  // The handheld in the left slot.
  painter.save();
  // The handheld is drawn at 62% of its size. The dock's front begins at 140, which is (140 - 26)
  // / 0.62, or about 184 in the handheld's own units, so what lies below that is hidden.
  painter.translate(44, 26);
  painter.scale(0.62, 0.62);
  DrawHandheld(painter, Vx300Look());
  painter.restore();

  // A spare battery in the right slot.
  const QRectF battery(142, 84, 54, 72);
  painter.setPen(QPen(QColor(20, 22, 26), 1.2));
  painter.setBrush(Vertical(battery, QColor(84, 92, 102), QColor(38, 42, 48)));
  painter.drawRoundedRect(battery, 7, 7);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(245, 124, 0));
  painter.drawRoundedRect(QRectF(150, 94, 38, 12), 3, 3);
  DrawText(painter, QPointF(169, 103.5), "Li-ion", 8, QColor(30, 30, 30), true);
  painter.setBrush(QColor(200, 170, 60));
  // Contacts along the battery's upper edge, at 158, 167 and 176.
  for (int i = 0; i < 3; ++i) painter.drawRect(QRectF(158 + i * 9, 86, 5, 3));

  // Front of the dock, over the lower part of both.
  const QRectF front(10, 140, 210, 46);
  painter.setPen(QPen(base.darker(190), 1.4));
  painter.setBrush(Vertical(front, base.lighter(125), base.darker(125)));
  painter.drawRoundedRect(front, 14, 14);
  painter.setPen(QPen(QColor(255, 255, 255, 40), 1));
  // The line spans 24 to 206, the front's straight part between its corner radii of 14.
  painter.drawLine(QPointF(24, 143), QPointF(206, 143));
  DrawText(painter, QPointF(115, 168), "VC2", 14, QColor(236, 239, 241), true);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kUnlitLight);
  painter.drawEllipse(QPointF(40, 163), 3, 3);
  painter.drawEllipse(QPointF(190, 163), 3, 3);
  painter.restore();
}

// Gives an opaque picture on white, 200 units square or 230 by 200 for the dock, with ratio pixels
// to a unit. Numbers without a case of their own get the plain VX300.
QImage VariantPicture(int variant, int ratio) {
  const QSize size = variant == 3 ? QSize(230, 200) : QSize(200, 200);
  QImage image(size * ratio, QImage::Format_RGB888);
  // A new QImage holds undefined pixels, and this format has no transparency, so the background
  // must be filled before drawing.
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // From here on all drawing is in units; at ratio 2 the same coordinates fill 400 by 400 pixels.
  painter.scale(ratio, ratio);

  auto handheld = [&painter](const HandheldLook& look, qreal scale) {
    // Centres the device. The move comes before the scaling, so its offsets are in picture units
    // and use the scaled size. The transform is not undone, so this can be called just once per
    // picture.
    painter.translate((200 - kHandheldWidth * scale) / 2, (200 - kHandheldHeight * scale) / 2);
    painter.scale(scale, scale);
    DrawHandheld(painter, look);
  };

  HandheldLook look = Vx300Look();
  switch (variant) {
    case 0:
      DrawPistolScanner(painter);
      break;
    case 1:  // compact, in blue
      // Overrides only what differs from the VX300; fields not named here keep its values.
      look.bodyEdge = QColor(21, 52, 82);
      look.bodyCentre = QColor(40, 88, 130);
      look.trim = QColor(120, 144, 156);
      look.accent = QColor(144, 202, 249);
      look.scanKey = QColor(102, 187, 106);
      look.screenTop = QColor(0, 77, 64);
      look.screenBottom = QColor(0, 121, 107);
      look.model = "VX150";
      handheld(look, 0.88);
      break;
    case 2:
      DrawMobilePrinter(painter);
      break;
    case 3:
      DrawCradle(painter);
      break;
    case 4:  // rugged
      look.trim = QColor(255, 111, 0);
      look.rubberCorners = true;
      look.bodyEdge = QColor(38, 42, 36);
      look.bodyCentre = QColor(74, 80, 66);
      look.model = "VX300R";
      handheld(look, 0.98);
      break;
    case 5:  // touch
      // This option changes the drawing itself: the tall screen and the single key replace the
      // keypad.
      look.keypad = false;
      look.bodyEdge = QColor(20, 20, 22);
      look.bodyCentre = QColor(48, 50, 54);
      look.trim = QColor(96, 125, 139);
      look.screenTop = QColor(49, 27, 146);
      look.screenBottom = QColor(2, 119, 189);
      look.model = "VX500T";
      handheld(look, 1.0);
      break;
    default:
      handheld(look, 1.0);
      break;
  }
  return image;
}

}  // namespace corvane::art
