/*
 * Draws one socket's status as a framed tile and turns a click, Enter or Space on it into a call
 * of onOpen. Show is the path by which a status reaches the widgets: it keeps a copy in status_
 * and derives the labels, bar, colours, tooltip and screen reader texts from it. A resize goes
 * back to that copy to cut the name anew. The static functions work from their argument alone, so
 * the window can use the same words without a tile.
 */
#include "ui/station_tile.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

#include "jobs/failure_reasons.h"
#include "ui/dialogkit/control_text.h"
#include "ui/progress_text.h"
#include "ui/job_outcome.h"

namespace corvane::ui {

namespace {

using station::SocketState;

// Plain text is set because a QLabel otherwise guesses the format, and a name or reason with angle
// brackets in it could be taken for markup.
QLabel* MakeLabel(QWidget* parent, bool bold = false) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  if (bold) {
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
  }
  return label;
}

}  // namespace

StationTile::StationTile(QWidget* parent)
    : QFrame(parent),
      name_(MakeLabel(this, true)),
      serial_(MakeLabel(this)),
      state_(MakeLabel(this, true)),
      bar_(new QProgressBar(this)),
      reason_(MakeLabel(this)) {
  setFrameShape(QFrame::Box);
  setLineWidth(1);
  // Without this a child widget does not paint its own background, and the state's colour that
  // Show puts in the palette would not be seen.
  setAutoFillBackground(true);
  // Tab reaches every tile: its name says the socket's state.
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  bar_->setRange(0, 100);
  bar_->setTextVisible(true);
  bar_->setFocusPolicy(Qt::NoFocus);
  // The reason's first words are cut at the tile's edge; the tooltip and the
  // details hold the whole.
  reason_->setWordWrap(true);
  reason_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 4, 6, 4);
  layout->setSpacing(2);
  layout->addWidget(name_);
  layout->addWidget(serial_);
  layout->addWidget(state_);
  layout->addWidget(bar_);
  layout->addWidget(reason_);
  // The stretch takes the height left over, so the labels stay at the top while the bar and the
  // reason are hidden.
  layout->addStretch(1);
  // The tile speaks for its labels: a screen reader reads its name, not theirs.
  for (QWidget* part : {static_cast<QWidget*>(name_), static_cast<QWidget*>(serial_), static_cast<QWidget*>(state_),
                        static_cast<QWidget*>(bar_), static_cast<QWidget*>(reason_)})
    part->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Drawing the default status gives every label its first text. This has to come after the layout
  // is set, as ShowName reads the layout's margins.
  Show(status_);
}

QString StationTile::StateWords(SocketState state) {
  switch (state) {
    case SocketState::Waiting:
      return QStringLiteral("Waiting");
    case SocketState::Flashing:
      return QStringLiteral("Flashing");
    case SocketState::Passed:
      return QStringLiteral("Passed");
    case SocketState::Failed:
      return QStringLiteral("Failed");
  }
  // Reached only by a value outside the four enumerators, which gets empty words; StateColour
  // returns an invalid colour for it.
  return {};
}

// Light colours with black text whatever the theme, so the words stay
// readable on each.
QColor StationTile::StateColour(SocketState state) {
  switch (state) {
    case SocketState::Waiting:
      return QColor(0xe4, 0xe4, 0xe4);
    case SocketState::Flashing:
      return QColor(0xc6, 0xdc, 0xfa);
    case SocketState::Passed:
      return QColor(0xb4, 0xe6, 0xb4);
    case SocketState::Failed:
      return QColor(0xf6, 0xb0, 0xb0);
  }
  return {};
}

// The state's word is the station library's StateName, not StateWords, whose capitalised words are
// for the tile's face.
QString StationTile::AccessibleNameOf(const station::SocketStatus& status) {
  return FromModelText(status.name) + QStringLiteral(": ") + QString::fromLatin1(station::StateName(status.state));
}

// Lines with nothing to say are left out, and a first attempt is not mentioned. A socket COM3
// without description or serial number that failed on attempt 2 gives "COM3", "Attempt 2", a blank
// line, the reason, a blank line and the click hint.
QString StationTile::TooltipOf(const station::SocketStatus& status) {
  QStringList lines;
  lines << FromModelText(status.description.empty() ? status.name : status.description);
  if (!status.unitSerial.empty()) lines << QStringLiteral("Serial number: ") + FromModelText(status.unitSerial);
  if (status.attempt > 1) lines << QStringLiteral("Attempt %1").arg(status.attempt);
  if (status.state == SocketState::Failed && !status.reason.empty())
    lines << QString() << QString::fromStdString(status.reason);
  lines << QString() << QStringLiteral("Click for the unit's log.");
  return lines.join(u'\n');
}

void StationTile::Show(const station::SocketStatus& status) {
  // The copy comes first because ShowName takes the name from status_, not from the argument. The
  // constructor passes status_ itself, which makes this a harmless self-assignment.
  status_ = status;
  ShowName();
  serial_->setText(status.unitSerial.empty() ? QString()
                                             : QStringLiteral("SN ") + FromModelText(status.unitSerial));
  serial_->setVisible(!status.unitSerial.empty());
  QString state = StateWords(status.state);
  if (status.state == SocketState::Flashing && status.attempt > 1)
    state += QStringLiteral(" (attempt %1)").arg(status.attempt);
  state_->setText(state);
  const bool flashing = status.state == SocketState::Flashing;
  bar_->setVisible(flashing);
  bar_->setValue(flashing ? status.percent : 0);
  std::optional<std::chrono::milliseconds> left;
  if (status.timeLeft) left = std::chrono::duration_cast<std::chrono::milliseconds>(*status.timeLeft);
  // The format is set in every state, even while the bar is hidden; that is why ProgressWords asks
  // for the bar's visibility before it returns the text.
  bar_->setFormat(PercentText(status.percent, left));
  const bool failed = status.state == SocketState::Failed;
  reason_->setText(failed ? QString::fromStdString(FirstWords(status.reason, kFirstWordsLength)) : QString());
  reason_->setVisible(failed);

  QPalette colours = palette();
  // Only two roles of the present palette change. The labels inherit it from the tile, so the
  // black text reaches them too.
  colours.setColor(QPalette::Window, StateColour(status.state));
  colours.setColor(QPalette::WindowText, Qt::black);
  setPalette(colours);
  setToolTip(TooltipOf(status));
  setAccessibleName(AccessibleNameOf(status));
  // Empty while waiting and after a pass, since the reason's text is set only for a failure.
  setAccessibleDescription(flashing ? bar_->format() : reason_->text());
}

QString StationTile::StateText() const { return state_->text(); }
// isVisibleTo(this) tells whether the bar would show if the tile did, so the answer is right even
// while the window is not on screen.
QString StationTile::ProgressWords() const { return bar_->isVisibleTo(this) ? bar_->format() : QString(); }
QString StationTile::ReasonText() const { return reason_->text(); }
bool StationTile::ProgressShown() const { return bar_->isVisibleTo(this); }

// A long name (a device path in a deep folder) keeps its start and its end;
// the tooltip and the details have it whole.
void StationTile::ShowName() {
  const QMargins margins = layout()->contentsMargins();
  // A tile 200 pixels wide leaves 200 - 6 - 6 = 188 for the name. The floor of 1 keeps the width
  // positive before the tile has its size.
  const int room = std::max(width() - margins.left() - margins.right(), 1);
  name_->setText(name_->fontMetrics().elidedText(FromModelText(status_.name), Qt::ElideMiddle, room));
}

void StationTile::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  // The name is cut from the whole one in status_, so a tile that grows gets back what a narrower
  // one left out.
  ShowName();
}

void StationTile::mouseReleaseEvent(QMouseEvent* event) {
  // The release counts only inside the tile, so dragging off before letting go calls the click
  // off. Presses over the labels arrive here because they are transparent to the mouse.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onOpen) {
    onOpen();
    return;
  }
  QFrame::mouseReleaseEvent(event);
}

void StationTile::keyPressEvent(QKeyEvent* event) {
  const bool opens = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
  if (opens && onOpen) {
    // An accepted key stops here; passed on to the dialog, Enter could press its default button.
    event->accept();
    onOpen();
    return;
  }
  QFrame::keyPressEvent(event);
}

void StationTile::focusInEvent(QFocusEvent* event) {
  ShowFocus(true);
  QFrame::focusInEvent(event);
}

void StationTile::focusOutEvent(QFocusEvent* event) {
  ShowFocus(false);
  QFrame::focusOutEvent(event);
}

// A focused tile has a thicker frame.
void StationTile::ShowFocus(bool focused) { setLineWidth(focused ? 3 : 1); }

}  // namespace corvane::ui
