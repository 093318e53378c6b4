/*
 * Lays a message strip over the foot of a log box. Each Show hands the content's colours, words,
 * button and callbacks to the same few widgets, then fits the strip to the box as it stands at
 * that moment. Clicks go back to the caller through the stored callbacks, and hiding the strip is
 * left to the caller.
 */
#include "ui/window_notice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <algorithm>

namespace corvane::ui {

// Shares the log box's parent, so Place can use the box's geometry() unconverted.
WindowNotice::WindowNotice(QWidget& logBox)
    : QFrame(logBox.parentWidget()),
      logBox_(logBox),
      icon_(new QLabel(this)),
      label_(new QLabel(this)),
      button_(new QPushButton(this)) {
  setFrameShape(QFrame::Box);
  // A child widget paints no background by default; the log's lines would show through.
  setAutoFillBackground(true);
  label_->setWordWrap(true);
  // Keeps text that resembles markup from being rendered as rich text.
  label_->setTextFormat(Qt::PlainText);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(6, 3, 6, 3);
  layout->addWidget(icon_, 0, Qt::AlignVCenter);
  layout->addWidget(label_, 1);
  layout->addWidget(button_);
  // Looks up onButton_ at click time, so this one connection serves each later notice.
  QObject::connect(button_, &QPushButton::clicked, this, [this] {
    if (onButton_) onButton_();
  });
  SetLook(NoticeLook::Plain);
  // An explicitly hidden child stays hidden when its parent is shown.
  hide();
}

void WindowNotice::Show(const NoticeContent& content) {
  SetLook(content.look);
  label_->setText(content.text);
  button_->setText(content.buttonText);
  button_->setVisible(!content.buttonText.isEmpty());
  onButton_ = content.onButton;
  onClick_ = content.onClick;
  setCursor(onClick_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
  // Measured after the icon, text and button are set, as hidden widgets take no room in the
  // layout.
  Place();
  show();
  raise();
}

// Also empty while the parent window is hidden, even after Show.
QString WindowNotice::Text() const { return isVisible() ? label_->text() : QString(); }

NoticeLook WindowNotice::Look() const { return isVisible() ? look_ : NoticeLook::Plain; }

void WindowNotice::mousePressEvent(QMouseEvent* event) {
  if (onClick_ && event->button() == Qt::LeftButton) {
    // The call may show another notice: it is taken out first.
    const std::function<void()> onClick = onClick_;
    onClick();
    return;
  }
  QFrame::mousePressEvent(event);
}

// The plain look is a tooltip's; a job's end takes the highlight colours
// (chosen by the system to stand out and stay readable) and its icon.
void WindowNotice::SetLook(NoticeLook look) {
  look_ = look;
  const QPalette system = parentWidget() ? parentWidget()->palette() : QPalette();
  QPalette colours = system;
  const bool plain = look == NoticeLook::Plain;
  colours.setColor(QPalette::Window, system.color(plain ? QPalette::ToolTipBase : QPalette::Highlight));
  colours.setColor(QPalette::WindowText, system.color(plain ? QPalette::ToolTipText : QPalette::HighlightedText));
  setPalette(colours);
  QFont font = label_->font();
  font.setBold(!plain);
  label_->setFont(font);
  if (plain) {
    icon_->hide();
    return;
  }
  const int size = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this) * 2;
  const QIcon icon = style()->standardIcon(look == NoticeLook::Success ? QStyle::SP_MessageBoxInformation
                                                                          : QStyle::SP_MessageBoxCritical,
                                           nullptr, this);
  icon_->setPixmap(icon.pixmap(size, size));
  icon_->show();
}

// Inside the log box's frame, left of its scroll bar, over its last lines.
void WindowNotice::Place() {
  const QRect box = logBox_.geometry();
  const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  // A box 400 wide with a 16-pixel scroll bar gives 378, leaving 3 pixels free on either side.
  const int width = std::max(box.width() - scrollBar - 6, 40);
  const int fitted = layout()->hasHeightForWidth() ? layout()->heightForWidth(width) : sizeHint().height();
  // At least two text lines high, however short the message.
  const int height = std::max(fitted, 2 * fontMetrics().height() + 8);
  setGeometry(box.left() + 3, box.bottom() - 2 - height, width, height);
}

}  // namespace corvane::ui
