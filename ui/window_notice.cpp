#include "ui/window_notice.h"

#include <QHBoxLayout>
#include <algorithm>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace corvane::ui {

WindowNotice::WindowNotice(QWidget& logBox)
    : QFrame(logBox.parentWidget()), logBox_(logBox), label_(new QLabel(this)), button_(new QPushButton(this)) {
  setFrameShape(QFrame::Box);
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, colours.color(QPalette::ToolTipBase));
  colours.setColor(QPalette::WindowText, colours.color(QPalette::ToolTipText));
  setPalette(colours);
  label_->setWordWrap(true);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(6, 3, 6, 3);
  layout->addWidget(label_, 1);
  layout->addWidget(button_);
  QObject::connect(button_, &QPushButton::clicked, this, [this] {
    if (onButton_) onButton_();
  });
  hide();
}

void WindowNotice::Show(const QString& text, const QString& buttonText, std::function<void()> onButton) {
  label_->setText(text);
  button_->setText(buttonText);
  button_->setVisible(!buttonText.isEmpty());
  onButton_ = std::move(onButton);
  Place();
  show();
  raise();
}

QString WindowNotice::Text() const { return isVisible() ? label_->text() : QString(); }

// Inside the log box's frame, left of its scroll bar, over its last lines.
void WindowNotice::Place() {
  const QRect box = logBox_.geometry();
  const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  const int width = std::max(box.width() - scrollBar - 6, 40);
  const int fitted = layout()->hasHeightForWidth() ? layout()->heightForWidth(width) : sizeHint().height();
  const int height = std::max(fitted, 2 * fontMetrics().height() + 8);
  setGeometry(box.left() + 3, box.bottom() - 2 - height, width, height);
}

}  // namespace corvane::ui
