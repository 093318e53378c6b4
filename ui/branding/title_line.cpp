#include "ui/branding/title_line.h"

#include <QFontMetrics>
#include <QPalette>
#include <QWidget>

#include "ui/branding/branding_constants.h"

namespace corvane {
namespace {

QFont MakeTitleFont() {
  QFont font(QStringLiteral("Arial"));
  font.setStyleHint(QFont::SansSerif);  // a Swiss face wherever Arial is missing
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  font.setUnderline(false);
  font.setStrikeOut(false);
  // The height names the whole character cell (ascent plus descent), not the em:
  // take the largest em whose cell is no higher than that.
  auto cellAt = [&font](int pixelSize) {
    font.setPixelSize(pixelSize);
    const QFontMetrics metrics(font);
    return metrics.ascent() + metrics.descent();
  };
  int pixelSize = kTitleCellHeight;
  while (pixelSize > 1 && cellAt(pixelSize) > kTitleCellHeight) --pixelSize;
  font.setPixelSize(pixelSize);
  return font;
}

}  // namespace

const QFont& TitleFont() {
  static const QFont* const font = new QFont(MakeTitleFont());  // never deleted
  return *font;
}

void SetUpTitleLine(QWidget& titleLine) {
  titleLine.setFont(TitleFont());
  QPalette palette = titleLine.palette();
  palette.setColor(QPalette::WindowText, kTitleColour);
  titleLine.setPalette(palette);
}

std::int32_t SelectedPictureId() { return VariantPictureIds[SelectedVariant]; }

void WidenTitleLineWithoutLogo(QWidget& titleLine, std::int32_t logoFlag) {
  if (logoFlag != 0) return;
  const QRect place = titleLine.geometry();  // in its parent's coordinates: the window's
  titleLine.setGeometry(place.x() - kTitleLineWidening, place.y(),
                        place.width() + kTitleLineWidening, place.height());
}

}  // namespace corvane
