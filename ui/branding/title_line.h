#pragma once

#include <QColor>
#include <QFont>
#include <cstdint>

class QWidget;

namespace corvane {

// The title line's font: Arial, normal weight, a character cell (ascent plus
// descent) 44 pixels high. Made on first use and kept for the life of the process.
const QFont& TitleFont();
inline constexpr int kTitleCellHeight = 44;

// The title line's text colour.
inline constexpr QColor kTitleColour{255, 0, 0};

// Gives the title line TitleFont and red text; its background stays the window's.
void SetUpTitleLine(QWidget& titleLine);

// The selected variant's picture id: what the main window keeps as its picture id.
std::int32_t SelectedPictureId();

// With no logo (flag 0) the title line takes the logo's place: its left edge moves
// this far left, its other edges stay. Any other flag leaves it as laid out.
inline constexpr int kTitleLineWidening = 220;
void WidenTitleLineWithoutLogo(QWidget& titleLine, std::int32_t logoFlag);

}  // namespace corvane
