#include "ui/image_file_dialog.h"

#include <QFileDialog>
#include <QFileInfo>

#include "ui/dialogkit/control_text.h"

namespace corvane::ui {

namespace {

// The file-name box starts with the wildcard patterns "*.dat;*.bin". Open with
// a wildcard name there lists matching files on Windows and chooses nothing;
// Qt would return the pattern as a file name. Such a name is not taken: the
// dialog stays open.
class ImageFileDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;

 protected:
  void accept() override {
    const QStringList files = selectedFiles();
    if (!files.isEmpty()) {
      const QString name = QFileInfo(files.first()).fileName();
      if (name.contains(u'*') || name.contains(u'?')) return;
    }
    QFileDialog::accept();
  }
};

}  // namespace

QStringList QtNameFilters(const std::string& windowsFilter) {
  const QStringList parts = QString::fromUtf8(windowsFilter.c_str()).split(u'|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString& display = parts[i];
    if (display.isEmpty()) break;  // "||" ends the list
    QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
    for (QString& pattern : patterns) {
      if (pattern == QStringLiteral("*.*")) pattern = QStringLiteral("*");
    }
    QString words = display;
    const qsizetype open = words.lastIndexOf(u'(');
    if (open >= 0 && words.endsWith(u')')) words.truncate(open);
    filters << words + u'(' + patterns.join(u' ') + u')';
  }
  return filters;
}

QString DefaultSuffix(const std::string& defaultExtension) {
  return QString::fromUtf8(defaultExtension.c_str()).left(3);
}

std::optional<std::string> RunImageFileDialog() {
  ImageFileDialog dialog(nullptr);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // Any name is taken, as the Windows dialog without "file must exist" does;
  // the job reports a file it cannot open.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(QtNameFilters(kImageFileFilter));
  dialog.setDefaultSuffix(DefaultSuffix(kImageDefaultExtension));
  dialog.selectFile(QString::fromUtf8(kImageInitialName));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return ToModelText(files.first());
}

}  // namespace corvane::ui
