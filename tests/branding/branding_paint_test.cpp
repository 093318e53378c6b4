// The branding's drawing on a plain canvas: the white colour key, the placing of
// picture and logo, missing resources, the minimised icon, and the resources themselves.
#include <QIcon>
#include <QImageReader>
#include <QPainter>
#include <QtTest>

#include "tests/branding/pixel_checks.h"
#include "ui/branding/branding_constants.h"
#include "ui/branding/branding_paint.h"
#include "ui/branding/branding_resources.h"

using corvane::test::IsWhite;
using corvane::test::KeyedMismatch;

namespace {

// qRgb sets alpha to 255, as pixel() reports for an RGB32 image, so canvas pixels can be compared
// with this value without a mask.
const QRgb kCanvas = qRgb(40, 90, 160);

QImage Canvas(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(kCanvas);
  return image;
}

// 6 x 4: white in its corners and middle, near-white that must be drawn, colours elsewhere.
QImage Fixture() {
  QImage image(6, 4, QImage::Format_RGB32);
  for (int y = 0; y < 4; ++y) {
    // Blue is 200 everywhere, so no pixel of the gradient equals the canvas colour, whose blue is
    // 160, and none is white. At (4, 2), for example, the colour is (120, 120, 200). A pixel
    // wrongly left out therefore shows up as canvas.
    for (int x = 0; x < 6; ++x) image.setPixel(x, y, qRgb(30 * x, 60 * y, 200));
  }
  for (QPoint white : {QPoint(0, 0), QPoint(5, 0), QPoint(0, 3), QPoint(5, 3), QPoint(2, 1)}) {
    image.setPixel(white, qRgb(255, 255, 255));
  }
  // These two pixels miss white by one step in a single channel, red here and blue in the next
  // line. A key with any tolerance would drop them.
  image.setPixel(3, 1, qRgb(254, 255, 255));
  image.setPixel(1, 2, qRgb(255, 255, 254));
  return image;
}

}  // namespace

// Qt Test runs a slot once for each row its _data namesake adds. QFETCH needs the exact type given
// to addColumn, which is why the id and flag columns are filled with explicit std::int32_t values.
class BrandingPaintTest : public QObject {
  Q_OBJECT

 private slots:
  void resourcesHaveTheirSizes_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("format");
    const QSize square(200, 200);
    for (int variant = 0; variant < 7; ++variant) {
      const int id = corvane::ResourceId(corvane::VariantPictureIds[variant]);
      QTest::addRow("picture %d", id)
          << corvane::BitmapResourcePath(id) << (variant == 3 ? QSize(230, 200) : square)
          << int(QImage::Format_RGB32);
    }
    QTest::addRow("logo") << corvane::BitmapResourcePath(corvane::LogoBitmapId) << QSize(191, 56)
                          << int(QImage::Format_RGB32);
    // Indexed by variant, in step with VariantIconIds, so a reordering there has to be repeated
    // here and in the variant == 3 exceptions.
    const int extents[] = {48, 48, 48, 48, 48, 64, 64};
    for (int variant = 0; variant < 7; ++variant) {
      const int id = corvane::ResourceId(corvane::VariantIconIds[variant]);
      QTest::addRow("icon %d", id) << corvane::IconResourcePath(id)
                                   << QSize(extents[variant], extents[variant])
                                   << int(variant == 3 ? QImage::Format_Indexed8
                                                       : QImage::Format_ARGB32);
    }
  }
  void resourcesHaveTheirSizes() {
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QFETCH(int, format);
    corvane::LoadBitmapResource(0);  // registers the resources
    // The reader looks at the stored file itself, so size and pixel format are checked before any
    // conversion a loader might make.
    QImageReader reader(path);
    QCOMPARE(reader.size(), size);
    QCOMPARE(int(reader.imageFormat()), format);
  }

  // The program relies on white marking what is not drawn, and on the logo lying
  // in the part of its bitmap that is drawn.
  void picturesStandOnWhiteAndTheLogoFitsItsDrawnPart() {
    for (std::int32_t id : corvane::VariantPictureIds) {
      const QImage picture = corvane::LoadBitmapResource(corvane::ResourceId(id));
      QVERIFY2(IsWhite(picture.pixel(0, 0)), qPrintable(QString::number(id)));
      QVERIFY2(IsWhite(picture.pixel(picture.width() - 1, picture.height() - 1)),
               qPrintable(QString::number(id)));
    }
    const QImage logo = corvane::LoadBitmapResource(corvane::LogoBitmapId);
    for (int y = 0; y < logo.height(); ++y) {
      for (int x = 0; x < logo.width(); ++x) {
        // Skipping the drawn rectangle leaves the strips to its right and below it. Ink there
        // would be cut off when the logo is painted.
        if (x < corvane::kLogoDrawnSize.width() && y < corvane::kLogoDrawnSize.height()) continue;
        QVERIFY2(IsWhite(logo.pixel(x, y)), qPrintable(QString("logo (%1,%2)").arg(x).arg(y)));
      }
    }
  }

  void drawWhiteTransparentKeysOnlyPureWhite_data() {
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QSize>("part");
    // The 4 x 3 part still takes in white at (0, 0) and (2, 1) and both near-white pixels, so a
    // partial draw exercises the key as well.
    QTest::newRow("top-left part") << QPoint(3, 2) << QSize(4, 3);
    QTest::newRow("whole bitmap") << QPoint(0, 0) << QSize(6, 4);
    // Asks for 10 x 10 from a 6 x 4 bitmap: only x 1 to 6 and y 1 to 4 of the canvas may change.
    QTest::newRow("part larger than the bitmap") << QPoint(1, 1) << QSize(10, 10);
  }
  void drawWhiteTransparentKeysOnlyPureWhite() {
    QFETCH(QPoint, at);
    QFETCH(QSize, part);
    const QImage fixture = Fixture();
    QImage canvas = Canvas(QSize(14, 10));
    {
      // The inner block ends the painter before the canvas is read back.
      QPainter painter(&canvas);
      corvane::DrawWhiteTransparent(painter, at, fixture, part);
    }
    const QString mismatch = KeyedMismatch(canvas, at, fixture, part, kCanvas);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    // Nothing outside the drawn part.
    const QRect drawn(at, part.boundedTo(fixture.size()));
    // The drawn rectangle is the part clipped to the bitmap, so for the oversized row the pixels
    // asked for beyond the bitmap count as outside and must keep the canvas colour.
    for (int y = 0; y < canvas.height(); ++y) {
      for (int x = 0; x < canvas.width(); ++x) {
        if (drawn.contains(x, y)) continue;
        QVERIFY2(canvas.pixel(x, y) == kCanvas, qPrintable(QString("(%1,%2)").arg(x).arg(y)));
      }
    }
  }

  void paintBrandingDrawsWhatItCanLoad_data() {
    QTest::addColumn<std::int32_t>("pictureId");
    QTest::addColumn<std::int32_t>("logoFlag");
    QTest::addColumn<bool>("pictureDrawn");
    QTest::addColumn<bool>("logoDrawn");
    QTest::newRow("picture and logo") << std::int32_t{183} << std::int32_t{1} << true << true;
    // 0x30000 + 183 has 3 in its upper 16 bits and 183 in its lower 16, and must paint the same
    // picture as plain 183.
    QTest::newRow("high bits of the id ignored")
        << std::int32_t{0x30000 + 183} << std::int32_t{1} << true << true;
    // A picture that cannot be loaded must not end the painting early, or the logo would be lost
    // with it.
    QTest::newRow("missing picture, logo still drawn")
        << std::int32_t{999} << std::int32_t{1} << false << true;
    QTest::newRow("flag 0: no logo") << std::int32_t{183} << std::int32_t{0} << true << false;
    QTest::newRow("flag 2: no logo") << std::int32_t{183} << std::int32_t{2} << true << false;
    QTest::newRow("flag -1: no logo") << std::int32_t{183} << std::int32_t{-1} << true << false;
  }
  void paintBrandingDrawsWhatItCanLoad() {
    QFETCH(std::int32_t, pictureId);
    QFETCH(std::int32_t, logoFlag);
    QFETCH(bool, pictureDrawn);
    QFETCH(bool, logoDrawn);
    // Leaves room for either picture size in the size table: 150 + 230 = 380 of 400 across, 80 +
    // 200 = 280 of 300 down. The setPixel calls below thus stay inside the image.
    const QPoint pictureAt(150, 80);
    QImage canvas = Canvas(QSize(400, 300));
    {
      QPainter painter(&canvas);
      corvane::PaintBranding(painter, pictureAt, pictureId, logoFlag);
    }
    // Loaded as 183 in every row, whatever pictureId holds; pictureDrawn decides whether it enters
    // the expected image.
    const QImage picture = corvane::LoadBitmapResource(183);
    const QImage logo = corvane::LoadBitmapResource(corvane::LogoBitmapId);
    // Built with setPixel rather than a painter, so the expectation does not depend on the drawing
    // code under test.
    QImage expected = Canvas(canvas.size());
    {
      // What the canvas must show, pixel by pixel, by the colour-key rule.
      for (int y = 0; pictureDrawn && y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
          if (!IsWhite(picture.pixel(x, y))) expected.setPixel(pictureAt + QPoint(x, y), picture.pixel(x, y));
        }
      }
      // Runs over the drawn size, not the bitmap's size, so the logo's margin is expected to leave
      // the canvas as it was.
      for (int y = 0; logoDrawn && y < corvane::kLogoDrawnSize.height(); ++y) {
        for (int x = 0; x < corvane::kLogoDrawnSize.width(); ++x) {
          if (!IsWhite(logo.pixel(x, y))) expected.setPixel(corvane::kLogoPosition + QPoint(x, y), logo.pixel(x, y));
        }
      }
    }
    for (int y = 0; y < canvas.height(); ++y) {
      for (int x = 0; x < canvas.width(); ++x) {
        // The mask drops the alpha byte, leaving only the colour to be compared.
        QVERIFY2((canvas.pixel(x, y) & 0xFFFFFF) == (expected.pixel(x, y) & 0xFFFFFF),
                 qPrintable(QString("(%1,%2)").arg(x).arg(y)));
      }
    }
  }

  void minimisedIconIsCentredRoundingTowardsZero_data() {
    QTest::addColumn<QSize>("client");
    QTest::addColumn<QPoint>("iconAt");
    // The positions follow (client - 32 + 1) / 2 in integer division: 169 / 2 = 84 across and 69 /
    // 2 = 34 down.
    QTest::newRow("wide") << QSize(200, 100) << QPoint(84, 34);
    // With 33 spare pixels across, the added 1 gives 34 / 2 = 17, so the odd pixel falls to the
    // left of the icon. Down, 3 / 2 gives 1.
    QTest::newRow("odd spare pixel") << QSize(65, 34) << QPoint(17, 1);
    QTest::newRow("exactly the icon") << QSize(32, 32) << QPoint(0, 0);
    // The icon overhangs on all sides. Across, -11 / 2 is -5 because C++ division drops the
    // fraction; rounding down would give -6. Down, -22 / 2 is exactly -11.
    QTest::newRow("smaller than the icon") << QSize(20, 9) << QPoint(-5, -11);
  }
  void minimisedIconIsCentredRoundingTowardsZero() {
    QFETCH(QSize, client);
    QFETCH(QPoint, iconAt);
    const int extent = 32;
    const QIcon icon = corvane::LoadIconResource(115);
    QVERIFY(!icon.isNull());
    const QColor background(180, 180, 180);
    // The canvas starts in a colour other than the background, so any pixel the erase misses fails
    // the comparison.
    QImage canvas = Canvas(client);  // what the erase must paint over
    {
      QPainter painter(&canvas);
      corvane::PaintMinimised(painter, canvas.rect(), background, icon, extent);
    }
    QImage expected(client, QImage::Format_RGB32);
    expected.fill(background);
    {
      QPainter painter(&expected);
      // Drawn over the same background at the position from the table, so partly transparent icon
      // edges blend to the same colours and the images can be compared whole.
      painter.drawPixmap(iconAt, icon.pixmap(QSize(extent, extent)));
    }
    QCOMPARE(canvas, expected);
  }
};

QTEST_MAIN(BrandingPaintTest)
#include "branding_paint_test.moc"
