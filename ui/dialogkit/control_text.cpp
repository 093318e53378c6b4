/*
 * Moves text between controls and the model's byte strings. Log boxes go through Latin-1, one
 * character per byte, and the other controls through the local 8-bit encoding. The log functions
 * also translate between Qt's single paragraph separator and the two characters of a "\r\n" break,
 * so lengths and offsets agree with the text ControlText returns.
 */
#include "ui/dialogkit/control_text.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>

namespace corvane::ui {

namespace {

// The document's text with its paragraph breaks written as "\r\n".
QString LogText(const QPlainTextEdit& box) {
  // toPlainText would turn no-break spaces into plain ones, and a byte 0xA0 in the log would come
  // back as 0x20.
  QString text = box.document()->toRawText();
  text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
  return text;
}

}  // namespace

QString FromModelText(const std::string& text) {
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToModelText(const QString& text) { return text.toLocal8Bit().toStdString(); }

QString FromLogBytes(const std::string& bytes) {
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string ToLogBytes(const QString& text) { return text.toLatin1().toStdString(); }

// A null control, or one of a kind not tried here, gives an empty text.
std::string ControlText(const QWidget* control) {
  if (const auto* box = qobject_cast<const QPlainTextEdit*>(control)) return ToLogBytes(LogText(*box));
  if (const auto* edit = qobject_cast<const QLineEdit*>(control)) return ToModelText(edit->text());
  if (const auto* label = qobject_cast<const QLabel*>(control)) return ToModelText(label->text());
  if (const auto* button = qobject_cast<const QAbstractButton*>(control)) return ToModelText(button->text());
  if (const auto* box = qobject_cast<const QGroupBox*>(control)) return ToModelText(box->title());
  return {};
}

void SetControlText(QWidget* control, const std::string& text) {
  // Setting the text again would move the caret and drop the undo history. A log text compares
  // equal only with "\r\n" breaks; one with bare "\n" is set each time.
  if (ControlText(control) == text) return;
  if (auto* box = qobject_cast<QPlainTextEdit*>(control)) {
    box->setPlainText(FromLogBytes(text));
  } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    edit->setText(FromModelText(text));
  } else if (auto* label = qobject_cast<QLabel*>(control)) {
    label->setText(FromModelText(text));
  } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    button->setText(FromModelText(text));
  } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
    group->setTitle(FromModelText(text));
  }
}

int LogTextLength(const QPlainTextEdit& box) {
  // For "ab" and "cd" on two lines: characterCount() is 6, so 6 - 1 + (2 - 1) = 6, the length of
  // "ab\r\ncd".
  const QTextDocument& document = *box.document();
  // characterCount() counts one paragraph separator per block, the last one included.
  return document.characterCount() - 1 + (document.blockCount() - 1);
}

int LogCursorPosition(const QPlainTextEdit& box, int offset) {
  const QString raw = box.document()->toRawText();
  int counted = 0;
  int position = 0;
  for (; position < raw.size() && counted < offset; ++position) {
    counted += raw[position] == QChar::ParagraphSeparator ? 2 : 1;
  }
  // An offset between the "\r" and the "\n" of a break stays before the break.
  if (counted > offset) --position;
  // With the lines "ab" and "cd", offset 4 gives position 3, the start of "cd". Offset 3 falls
  // inside the break: counted reaches 4, and the step back gives 2, the end of "ab".
  return position;
}

}  // namespace corvane::ui
