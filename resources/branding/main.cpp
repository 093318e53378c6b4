// corvane-branding-art OUT: writes every branding image into OUT/bitmaps and OUT/icons,
// named by resource id, as the program's resource file lists them; each also as
// ID@2x.png, drawn at twice the pixels for a screen at scale factor 2.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>

#include "art.h"

namespace {

// Resource ids, variant by variant, as the program's branding tables hold them.
constexpr int kPictureIds[] = {164, 165, 160, 143, 175, 117, 183};
constexpr int kIconIds[] = {173, 147, 127, 175, 119, 116, 115};
constexpr int kIconExtents[] = {48, 48, 48, 48, 48, 64, 64};
constexpr int kLogoId = 174;

bool Save(const QImage& image, const QString& path) {
  if (!image.save(path, "PNG", 9)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s %dx%d\n", qPrintable(path), image.width(), image.height());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: corvane-branding-art RESOURCES-FOLDER\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  if (!out.mkpath("bitmaps") || !out.mkpath("icons")) {
    std::fprintf(stderr, "cannot create the output folders in %s\n", argv[1]);
    return 1;
  }
  bool ok = true;
  for (const int ratio : {1, 2}) {
    const QString suffix = ratio == 1 ? QString(".png") : QString("@%1x.png").arg(ratio);
    for (int variant = 0; variant < 7; ++variant) {
      ok &= Save(corvane::art::VariantPicture(variant, ratio),
                 out.filePath(QString("bitmaps/%1").arg(kPictureIds[variant]) + suffix));
      ok &= Save(corvane::art::VariantIcon(variant, kIconExtents[variant] * ratio),
                 out.filePath(QString("icons/%1").arg(kIconIds[variant]) + suffix));
    }
    ok &= Save(corvane::art::WordMarkLogo(ratio), out.filePath(QString("bitmaps/%1").arg(kLogoId) + suffix));
  }
  return ok ? 0 : 1;
}
