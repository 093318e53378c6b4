#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

namespace corvane {

// Where the program's bitmaps and icons live in its resources, by resource id.
QString BitmapResourcePath(int id, int ratio = 1);
QString IconResourcePath(int id);

// The bitmap or icon with that id; a null image or icon when there is none.
// For a screen of `devicePixelRatio` 2 or more the bitmap drawn at twice the
// pixels (ID@2x.png) is taken where there is one, marked with its ratio, so
// that it is drawn at the same size in the window's units, and sharp. An icon
// holds both and picks one as it is drawn.
QImage LoadBitmapResource(int id, qreal devicePixelRatio = 1);
QIcon LoadIconResource(int id);

}  // namespace corvane
