// A window with the main window's branded controls, branded by the same calls in the
// same places as the main window (constructor, initialisation, paint event), rendered
// offscreen and checked pixel by pixel.
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QtTest>

#include "tests/branding/pixel_checks.h"
#include "ui/branding/branding_constants.h"
#include "ui/branding/branding_paint.h"
#include "ui/branding/branding_resources.h"
#include "ui/branding/title_line.h"
#include "ui/branding/window_icon.h"

using corvane::test::InnerWhiteCount;
using corvane::test::KeyedMismatch;

namespace {

const QString kTitle = "VX300 Corvane V1.1.1";
const QRgb kBackground = qRgb(200, 200, 200);

// The controls' pixel places for the 9-point dialog font (7 x 15 base units).
const QRect kWindowRect(0, 0, 761, 563);
const QRect kTitleRect(227, 13, 516, 47);
const QRect kPictureControlRect(542, 225, 23, 23);

class BrandedWindow : public QWidget {
 public:
  explicit BrandedWindow(std::int32_t logoShown) {
    m_icon = corvane::LoadWindowIcon();  // constructor step

    QPalette palette;
    palette.setColor(QPalette::Window, QColor(kBackground));
    setPalette(palette);
    resize(kWindowRect.size());
    title = new QLabel("LQ75xx Corvane V1.3.5", this);
    title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);  // a centred static text
    title->setGeometry(kTitleRect);
    picture = new QLabel(this);
    picture->setGeometry(kPictureControlRect);
    auto* group = new QGroupBox("Interface", this);
    group->setGeometry(541, 66, 208, 141);
    (new QLabel("Port Name", this))->setGeometry(553, 150, 65, 15);
    (new QLabel("Baud Rate", this))->setGeometry(553, 182, 65, 15);
    (new QLabel("Application File:", this))->setGeometry(12, 452, 121, 15);

    // Initialisation steps, in the main window's order.
    corvane::SetWindowIcons(*this, m_icon);
    corvane::SetUpTitleLine(*title);
    title->setText(kTitle);
    m_pictureId = corvane::SelectedPictureId();
    m_logoFlag = logoShown;
    corvane::WidenTitleLineWithoutLogo(*title, m_logoFlag);
  }

  QImage Render(QWidget::RenderFlags flags = QWidget::DrawWindowBackground |
                                             QWidget::DrawChildren) {
    QImage image(size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    render(&image, QPoint(), QRegion(), flags);
    return image;
  }

  QLabel* title = nullptr;
  QLabel* picture = nullptr;

 protected:
  void paintEvent(QPaintEvent*) override {
    corvane::PaintMainWindow(*this, *picture, m_icon, m_pictureId, m_logoFlag);
  }

 private:
  QIcon m_icon;
  std::int32_t m_pictureId = 0;
  std::int32_t m_logoFlag = 0;
};

// The bounding box of the pixels in `area` that are not the background.
QRect InkBox(const QImage& image, const QRect& area) {
  QRect box;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if ((image.pixel(x, y) & 0xFFFFFF) != (kBackground & 0xFFFFFF)) box |= QRect(x, y, 1, 1);
    }
  }
  return box;
}

// Any pixel in `area` carrying the logo's blue: blue above green, which neither the
// background, nor grey text, nor red text on grey ever has.
bool HasBlue(const QImage& image, const QRect& area) {
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (qBlue(p) > qGreen(p)) return true;
    }
  }
  return false;
}

}  // namespace

class BrandedWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void titleLineIsRedInTheFortyFourPixelFont() {
    BrandedWindow window(1);
    const QFont font = window.title->font();
    QVERIFY2(QStringList({"Arial", "Liberation Sans"}).contains(QFontInfo(font).family()),
             qPrintable(QFontInfo(font).family()));
    QCOMPARE(font.weight(), QFont::Normal);
    QVERIFY(!font.italic() && !font.underline() && !font.strikeOut());
    const QFontMetrics metrics(font);
    QCOMPARE(metrics.ascent() + metrics.descent(), corvane::kTitleCellHeight);

    const QImage image = window.Render();
    const QRect ink = InkBox(image, kTitleRect);
    QVERIFY(!ink.isEmpty());
    // Capitals and digits only, no descenders: the ink is the cap height of a
    // 44-pixel cell (a 9-point label's capitals are 9 pixels high).
    QVERIFY2(ink.height() >= 26 && ink.height() <= 30, qPrintable(QString::number(ink.height())));
    QVERIFY(qAbs(ink.width() - metrics.tightBoundingRect(kTitle).width()) <= 2);
    // Red over grey: every ink pixel has equal green and blue, below its red.
    int pureRed = 0;
    for (int y = ink.top(); y <= ink.bottom(); ++y) {
      for (int x = ink.left(); x <= ink.right(); ++x) {
        const QRgb p = image.pixel(x, y);
        if ((p & 0xFFFFFF) == (kBackground & 0xFFFFFF)) continue;
        QVERIFY2(qGreen(p) == qBlue(p) && qRed(p) > qGreen(p),
                 qPrintable(QString("(%1,%2) %3").arg(x).arg(y).arg(p & 0xFFFFFF, 6, 16)));
        if ((p & 0xFFFFFF) == 0xFF0000) ++pureRed;
      }
    }
    QVERIFY(pureRed > 100);
  }

  void pictureAndLogoSitWhereTheyBelongWithWhiteLeftUndrawn() {
    BrandedWindow window(1);
    const QImage image = window.Render();
    const QImage picture = corvane::LoadBitmapResource(183);
    const QImage logo = corvane::LoadBitmapResource(corvane::LogoBitmapId);
    // White inside the drawings, not only round them, is what this checks.
    QVERIFY(InnerWhiteCount(picture, picture.size()) > 50);
    QVERIFY(InnerWhiteCount(logo, corvane::kLogoDrawnSize) > 50);

    QString mismatch = KeyedMismatch(image, kPictureControlRect.topLeft(), picture,
                                     picture.size(), kBackground);
    QVERIFY2(mismatch.isEmpty(), qPrintable("picture: " + mismatch));
    mismatch = KeyedMismatch(image, QPoint(16, 5), logo, QSize(186, 45), kBackground);
    QVERIFY2(mismatch.isEmpty(), qPrintable("logo: " + mismatch));
    // The logo bitmap's own white margin beyond its drawn part leaves the window alone too.
    QCOMPARE(InkBox(image, QRect(0, 0, 227, 70)).united(QRect(16, 5, 186, 45)),
             QRect(16, 5, 186, 45));
  }

  // Only the title line is red: labels and the group box keep the normal grey text,
  // so outside the title line, the picture and the logo there is no colour at all.
  void otherControlsKeepTheNormalColour() {
    BrandedWindow window(1);
    const QImage image = window.Render();
    const QRect branded[] = {kTitleRect, QRect(kPictureControlRect.topLeft(), QSize(200, 200)),
                             QRect(16, 5, 186, 45)};
    int ink = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (std::any_of(std::begin(branded), std::end(branded),
                        [x, y](const QRect& r) { return r.contains(x, y); })) {
          continue;
        }
        const QRgb p = image.pixel(x, y);
        QVERIFY2(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p),
                 qPrintable(QString("(%1,%2) %3").arg(x).arg(y).arg(p & 0xFFFFFF, 6, 16)));
        if (qRed(p) < 100) ++ink;
      }
    }
    QVERIFY(ink > 100);  // the labels were drawn, in dark text
  }

  void logoFlagRules_data() {
    QTest::addColumn<std::int32_t>("flag");
    QTest::addColumn<bool>("logoDrawn");
    QTest::addColumn<int>("widening");
    QTest::newRow("1: logo") << std::int32_t{1} << true << 0;
    QTest::newRow("0: no logo, title line widened") << std::int32_t{0} << false << 220;
    QTest::newRow("2: no logo, title line as laid out") << std::int32_t{2} << false << 0;
    QTest::newRow("-1: no logo, title line as laid out") << std::int32_t{-1} << false << 0;
    QTest::newRow("built-in LogoShown")
        << corvane::LogoShown << (corvane::LogoShown == 1) << (corvane::LogoShown == 0 ? 220 : 0);
  }
  void logoFlagRules() {
    QFETCH(std::int32_t, flag);
    QFETCH(bool, logoDrawn);
    QFETCH(int, widening);
    BrandedWindow window(flag);
    QCOMPARE(window.title->geometry(), kTitleRect.adjusted(-widening, 0, 0, 0));

    const QImage image = window.Render();
    QCOMPARE(HasBlue(image, QRect(16, 5, 186, 45)), logoDrawn);
    // The text is centred in the line: widening by 220 moves it 110 to the left.
    BrandedWindow reference(1);
    const QRect ink = InkBox(image, window.title->geometry());
    const QRect referenceInk = InkBox(reference.Render(), kTitleRect);
    QVERIFY2(qAbs(referenceInk.center().x() - ink.center().x() - widening / 2) <= 1,
             qPrintable(QString("%1 -> %2").arg(referenceInk.center().x()).arg(ink.center().x())));
    // The picture does not depend on the flag.
    const QImage picture = corvane::LoadBitmapResource(183);
    const QString mismatch = KeyedMismatch(image, kPictureControlRect.topLeft(), picture,
                                           picture.size(), kBackground);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
  }

  void windowIconIsTheSelectedVariantsIcon() {
    BrandedWindow window(1);
    QImage want(corvane::IconResourcePath(corvane::ResourceId(corvane::VariantIconIds[corvane::SelectedVariant])));
    QVERIFY(!want.isNull());
    const QImage got = window.windowIcon().pixmap(want.size()).toImage();
    QCOMPARE(got.convertToFormat(QImage::Format_ARGB32),
             want.convertToFormat(QImage::Format_ARGB32));
  }

  void minimisedWindowShowsOnlyItsIconCentred() {
    BrandedWindow window(1);
    window.setWindowState(Qt::WindowMinimized);
    QVERIFY(window.isMinimized());
    const QImage image = window.Render(QWidget::DrawWindowBackground);
    const int extent = window.style()->pixelMetric(QStyle::PM_LargeIconSize, nullptr, &window);
    QImage expected(window.size(), QImage::Format_RGB32);
    expected.fill(kBackground);
    {
      QPainter painter(&expected);
      painter.drawPixmap((window.width() - extent + 1) / 2, (window.height() - extent + 1) / 2,
                         window.windowIcon().pixmap(QSize(extent, extent)));
    }
    QCOMPARE(image, expected);
  }
};

QTEST_MAIN(BrandedWindowTest)
#include "branded_window_test.moc"
