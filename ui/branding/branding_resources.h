#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

namespace corvane {

// Where the program's bitmaps and icons live in its resources, by resource id.
QString BitmapResourcePath(int id);
QString IconResourcePath(int id);

// The bitmap or icon with that id; a null image or icon when there is none.
QImage LoadBitmapResource(int id);
QIcon LoadIconResource(int id);

}  // namespace corvane
