// The branded main window on the offscreen platform, rendered and checked
// pixel by pixel for each logo flag: the red title line in its 44-pixel font,
// the picture and the logo where they belong with their white pixels left
// undrawn, the other labels in the normal colour, and the title line's
// geometry. Also the window icon and the minimised window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QTest>
#include <algorithm>
#include <string>

#include "tests/branding/pixel_checks.h"
#include "ui/branding/branding_constants.h"
#include "ui/branding/branding_paint.h"
#include "ui/branding/branding_resources.h"
#include "ui/branding/title_line.h"
#include "tests/ui/ui_test_support.h"
#include "ui/main_window.h"
#include "ui/main_window_template.h"
#include "ui/program_title.h"

namespace corvane::ui {
namespace {

using corvane::test::InnerWhiteCount;
using corvane::test::KeyedMismatch;

constexpr QRgb kRgbMask = 0x00FFFFFFu;

// A shown main window with the given logo flag, and its client area (below
// the menu bar, where template coordinates and the logo position count from)
// rendered as an image.
class BrandedWindow {
 public:
  explicit BrandedWindow(std::int32_t logoShown) : window_(session_, nullptr, logoShown) {
    window_.Create();
    window_.show();
    ready_ = QTest::qWaitForWindowExposed(&window_);
  }

  bool Ready() const { return ready_; }
  MainWindow& Window() { return window_; }
  QLabel* TitleLine() { return qobject_cast<QLabel*>(window_.Control(kMainTitleLine)); }
  QRgb Background() const { return window_.palette().color(QPalette::Window).rgb(); }

  QImage RenderClient() {
    QImage whole(window_.size(), QImage::Format_RGB32);
    whole.fill(Qt::black);
    window_.render(&whole);
    const QWidget* client = window_.Window().ClientArea();
    return whole.copy(QRect(client->mapTo(&window_, QPoint(0, 0)), client->size()));
  }

  // A control's template rectangle in pixels of the client area.
  QRect TemplateRect(int id) const {
    const auto& controls = kMainWindowTemplate.controls;
    const auto found = std::find_if(controls.begin(), controls.end(),
                                    [id](const ControlTemplate& c) { return c.id == id; });
    return DialogUnitsToPixels(QRect(found->x, found->y, found->w, found->h), window_.Window().BaseUnits());
  }

 private:
  testing::TestSession session_;
  MainWindow window_;
  bool ready_ = false;
};

// The bounding box of the pixels in `area` that differ from `background`.
QRect InkBox(const QImage& image, const QRect& area, QRgb background) {
  QRect box;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if ((image.pixel(x, y) & kRgbMask) != (background & kRgbMask)) box |= QRect(x, y, 1, 1);
    }
  }
  return box;
}

// Any pixel in `area` with the logo's blue: blue above green, which neither the
// grey background, nor grey text, nor red text on grey ever has.
bool HasBlue(const QImage& image, const QRect& area) {
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (qBlue(p) > qGreen(p)) return true;
    }
  }
  return false;
}

QString PixelText(int x, int y, QRgb p) {
  return QString("(%1,%2) %3").arg(x).arg(y).arg(p & kRgbMask, 6, 16, QChar('0'));
}

class BrandedMainWindowTest : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(BrandedMainWindowTest, TitleLineIsRedInTheFortyFourPixelFont) {
  BrandedWindow branded(GetParam());
  ASSERT_TRUE(branded.Ready());
  QLabel* title = branded.TitleLine();
  EXPECT_EQ(title->text().toStdString(), ProgramTitle);
  const QFont font = title->font();
  const QString family = QFontInfo(font).family();
  EXPECT_TRUE(family == "Arial" || family == "Liberation Sans") << family.toStdString();
  EXPECT_EQ(font.weight(), QFont::Normal);
  EXPECT_FALSE(font.italic() || font.underline() || font.strikeOut());
  const QFontMetrics metrics(font);
  EXPECT_EQ(metrics.ascent() + metrics.descent(), kTitleCellHeight);

  const QImage image = branded.RenderClient();
  const QRgb background = branded.Background();
  const QRect ink = InkBox(image, title->geometry(), background);
  ASSERT_FALSE(ink.isEmpty());
  // Capitals and digits only, no descenders: the ink is the cap height of a
  // 44-pixel cell (the dialog font's capitals are about 9 pixels high).
  EXPECT_GE(ink.height(), 26);
  EXPECT_LE(ink.height(), 30);
  EXPECT_LE(std::abs(ink.width() - metrics.tightBoundingRect(title->text()).width()), 2);
  // Red over the grey background: every ink pixel has equal green and blue,
  // below its red, and the glyphs' cores are pure red.
  int pureRed = 0;
  for (int y = ink.top(); y <= ink.bottom(); ++y) {
    for (int x = ink.left(); x <= ink.right(); ++x) {
      const QRgb p = image.pixel(x, y);
      if ((p & kRgbMask) == (background & kRgbMask)) continue;
      ASSERT_TRUE(qGreen(p) == qBlue(p) && qRed(p) > qGreen(p)) << PixelText(x, y, p).toStdString();
      if ((p & kRgbMask) == 0xFF0000u) ++pureRed;
    }
  }
  EXPECT_GT(pureRed, 100);
}

TEST_P(BrandedMainWindowTest, PictureAndLogoSitWhereTheyBelongWithWhiteLeftUndrawn) {
  const std::int32_t flag = GetParam();
  BrandedWindow branded(flag);
  ASSERT_TRUE(branded.Ready());
  EXPECT_EQ(branded.Window().PictureId(), VariantPictureIds[SelectedVariant]);
  EXPECT_EQ(branded.Window().LogoFlag(), flag);

  const QImage image = branded.RenderClient();
  const QRgb background = branded.Background();
  const QImage picture = LoadBitmapResource(ResourceId(VariantPictureIds[SelectedVariant]));
  const QImage logo = LoadBitmapResource(LogoBitmapId);
  // White inside the drawings, not only round them, is what this checks.
  ASSERT_GT(InnerWhiteCount(picture, picture.size()), 50);
  ASSERT_GT(InnerWhiteCount(logo, kLogoDrawnSize), 50);

  // The picture, unscaled, from the picture control's top-left corner. The
  // picture control and the title line, which lie over the window's painting,
  // leave their background to it.
  for (int id : {kMainPicture, kMainTitleLine}) {
    EXPECT_FALSE(branded.Window().Control(id)->autoFillBackground()) << id;
  }
  EXPECT_FALSE(branded.Window().Window().ClientArea()->autoFillBackground());
  const QPoint pictureAt = branded.TemplateRect(kMainPicture).topLeft();
  EXPECT_EQ(branded.Window().Control(kMainPicture)->pos(), pictureAt);
  QString mismatch = KeyedMismatch(image, pictureAt, picture, picture.size(), background);
  EXPECT_TRUE(mismatch.isEmpty()) << "picture: " << mismatch.toStdString();

  const QRect logoRect(kLogoPosition, kLogoDrawnSize);
  if (flag == 1) {
    mismatch = KeyedMismatch(image, kLogoPosition, logo, kLogoDrawnSize, background);
    EXPECT_TRUE(mismatch.isEmpty()) << "logo: " << mismatch.toStdString();
  } else {
    EXPECT_FALSE(HasBlue(image, logoRect));
  }
  // Above the log box and left of the title line's template place there is
  // the logo's drawn part or nothing at all: the rest of its bitmap stays out.
  const QRect corner(0, 0, branded.TemplateRect(kMainTitleLine).left(),
                     branded.TemplateRect(kMainLogBox).top());
  if (flag != 0) {  // flag 0 puts the title line there
    const QRect ink = InkBox(image, corner, background);
    EXPECT_EQ(ink.united(logoRect), logoRect);
    if (flag != 1) {
      EXPECT_TRUE(ink.isEmpty());
    }
  }
}

// Only the title line is red: the static texts and the group box with what it
// holds keep the normal text colour, with no colour at all.
TEST_P(BrandedMainWindowTest, OtherLabelsKeepTheNormalColour) {
  BrandedWindow branded(GetParam());
  ASSERT_TRUE(branded.Ready());
  const QImage image = branded.RenderClient();
  const QRgb normalText = QApplication::palette().color(QPalette::WindowText).rgb();
  int labels = 0;
  for (const ControlTemplate& control : kMainWindowTemplate.controls) {
    if (control.kind != ControlKind::StaticLeft && control.kind != ControlKind::GroupBox) continue;
    ++labels;
    SCOPED_TRACE(control.text);
    const QRect area = DialogUnitsToPixels(QRect(control.x, control.y, control.w, control.h),
                                           branded.Window().Window().BaseUnits());
    int darkest = 255;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) {
        const QRgb p = image.pixel(x, y);
        ASSERT_TRUE(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p)) << PixelText(x, y, p).toStdString();
        darkest = std::min(darkest, qRed(p));
      }
    }
    // The glyphs' cores are the palette's own text colour.
    EXPECT_EQ(darkest, qRed(normalText));
  }
  EXPECT_EQ(labels, 4);
}

TEST_P(BrandedMainWindowTest, OnlyFlagZeroWidensTheTitleLineAndMovesItsText) {
  const std::int32_t flag = GetParam();
  BrandedWindow branded(flag);
  ASSERT_TRUE(branded.Ready());
  const int widening = flag == 0 ? kTitleLineWidening : 0;
  const QRect laidOut = branded.TemplateRect(kMainTitleLine);
  EXPECT_EQ(branded.TitleLine()->geometry(), laidOut.adjusted(-widening, 0, 0, 0));

  // The text is centred in the line: widening by 220 moves it 110 to the left.
  BrandedWindow reference(1);
  ASSERT_TRUE(reference.Ready());
  const QRect ink = InkBox(branded.RenderClient(), branded.TitleLine()->geometry(), branded.Background());
  const QRect referenceInk = InkBox(reference.RenderClient(), laidOut, reference.Background());
  EXPECT_LE(std::abs(referenceInk.center().x() - ink.center().x() - widening / 2), 1)
      << referenceInk.center().x() << " -> " << ink.center().x();
  EXPECT_EQ(ink.top(), referenceInk.top());
}

INSTANTIATE_TEST_SUITE_P(LogoFlags, BrandedMainWindowTest, ::testing::Values(1, 0, 2),
                         [](const ::testing::TestParamInfo<std::int32_t>& flag) {
                           return "LogoShown" + std::to_string(flag.param);
                         });

TEST(MainWindowIconTest, WindowIconIsTheSelectedVariantsIcon) {
  testing::TestSession session;
  MainWindow window(session);
  window.Create();
  const QImage want(IconResourcePath(ResourceId(VariantIconIds[SelectedVariant])));
  ASSERT_FALSE(want.isNull());
  for (const QIcon& icon : {window.windowIcon(), window.OnQueryDragIcon()}) {
    const QImage got = icon.pixmap(want.size()).toImage();
    // Compared as a pixmap holds them, premultiplied: turning them back to
    // straight alpha rounds differently with the CPU's vector instructions.
    EXPECT_EQ(got.convertToFormat(QImage::Format_ARGB32_Premultiplied),
              want.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  }
}

TEST(MainWindowIconTest, MinimisedWindowShowsOnlyItsIconCentred) {
  testing::TestSession session;
  MainWindow window(session);
  window.Create();
  window.setWindowState(Qt::WindowMinimized);
  ASSERT_TRUE(window.isMinimized());
  QImage image(window.size(), QImage::Format_RGB32);
  image.fill(Qt::black);
  window.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);

  const int extent = window.style()->pixelMetric(QStyle::PM_LargeIconSize, nullptr, &window);
  QImage expected(window.size(), QImage::Format_RGB32);
  expected.fill(window.palette().color(QPalette::Window));
  {
    QPainter painter(&expected);
    painter.drawPixmap((window.width() - extent + 1) / 2, (window.height() - extent + 1) / 2,
                       window.windowIcon().pixmap(QSize(extent, extent)));
  }
  EXPECT_EQ(image, expected);
}

}  // namespace
}  // namespace corvane::ui
