// The main window at scale factor 2 (this program's main sets it before the
// toolkit starts): the dialog-unit layout, the title font and the pictures
// grow together, and the pictures are drawn from their twice-the-pixels art,
// pixel for pixel, not blown up from the plain ones.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <QTest>

#include "tests/ui/ui_test_support.h"
#include "ui/branding/branding_constants.h"
#include "ui/branding/branding_paint.h"
#include "ui/branding/branding_resources.h"
#include "ui/branding/title_line.h"
#include "ui/branding/window_icon.h"
#include "ui/dialogkit/dialog_units.h"
#include "ui/main_window.h"
#include "ui/main_window_template.h"

namespace corvane::ui {
namespace {

// Pixels of `art` (device pixels, white undrawn) that `shot` does not show
// at `origin` as they are.
int Differences(const QImage& shot, QPoint origin, const QImage& art, QSize part) {
  int differences = 0;
  for (int y = 0; y < part.height(); ++y) {
    for (int x = 0; x < part.width(); ++x) {
      const QRgb want = art.pixel(x, y) & 0xFFFFFF;
      if (want == 0xFFFFFF) continue;
      if ((shot.pixel(origin.x() + x, origin.y() + y) & 0xFFFFFF) != want) ++differences;
    }
  }
  return differences;
}

TEST(HighDensityTest, AtScaleTwoLayoutTitleAndPicturesGrowTogetherAndPicturesStaySharp) {
  ASSERT_EQ(qApp->devicePixelRatio(), 2.0) << "run with QT_SCALE_FACTOR=2";
  testing::TestSession session;
  MainWindow w(session, nullptr, 1);
  w.Create();
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

  // The layout in the window's units is the one of scale 1: dialog units of
  // the font, whose metrics do not change with the scale.
  const DialogBaseUnits units = w.Window().BaseUnits();
  EXPECT_EQ(units.x, BaseUnitsOf(w.font()).x);
  EXPECT_EQ(w.Window().ClientArea()->size(),
            QSize(DialogUnitsToPixelsX(kMainWindowTemplate.w, units), DialogUnitsToPixelsY(kMainWindowTemplate.h, units)));

  const QImage shot = w.grab().toImage();
  ASSERT_EQ(shot.devicePixelRatio(), 2.0);
  ASSERT_EQ(shot.size(), w.size() * 2);

  // The picture and the logo: every drawn pixel is the 2x art's own.
  const QImage picture = LoadBitmapResource(ResourceId(SelectedPictureId()), 2);
  ASSERT_EQ(picture.devicePixelRatio(), 2.0);
  const QPoint pictureAt = w.Control(kMainPicture)->mapTo(&w, QPoint(0, 0)) * 2;
  EXPECT_EQ(Differences(shot, pictureAt, picture, picture.size()), 0);
  const QImage logo = LoadBitmapResource(LogoBitmapId, 2);
  ASSERT_EQ(logo.size(), QSize(382, 112));
  const QPoint logoAt = (w.Window().ClientArea()->mapTo(&w, QPoint(0, 0)) + kLogoPosition) * 2;
  EXPECT_EQ(Differences(shot, logoAt, logo, kLogoDrawnSize * 2), 0);

  // The window icon: its 2x art, not the plain one blown up.
  const QImage icon = LoadWindowIcon().pixmap(QSize(64, 64), 2.0).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QImage iconArt = QImage(IconResourcePath(ResourceId(VariantIconIds[SelectedVariant])).replace(".png", "@2x.png"))
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  ASSERT_EQ(icon.size(), iconArt.size());
  EXPECT_TRUE(icon == iconArt);

  // The title: its red glyphs are twice as high in pixels as the font's
  // glyphs in the window's units.
  auto* title = qobject_cast<QLabel*>(w.Control(kMainTitleLine));
  const QRect line(title->mapTo(&w, QPoint(0, 0)) * 2, title->size() * 2);
  int top = shot.height(), bottom = -1;
  for (int y = line.top(); y <= line.bottom(); ++y) {
    for (int x = line.left(); x <= line.right(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      if (c.red() > 200 && c.green() < 80 && c.blue() < 80) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  const int glyphs = QFontMetrics(TitleFont()).tightBoundingRect(title->text()).height();
  ASSERT_GT(bottom, top);
  EXPECT_NEAR(bottom - top + 1, 2 * glyphs, 3);
}

}  // namespace
}  // namespace corvane::ui
