#pragma once

#include <QString>
#include <string>

class QPlainTextEdit;
class QWidget;

namespace corvane::ui {

// A window's model keeps single-byte texts. File and port names are the
// system's own bytes (its local 8-bit encoding); a multi-line edit box (a log
// box) shows one character per byte, as the bytes came.
QString FromModelText(const std::string& text);
std::string ToModelText(const QString& text);
QString FromLogBytes(const std::string& bytes);
std::string ToLogBytes(const QString& text);

// A control's whole text as the model sees it: an edit box, a static text or a
// button. A multi-line edit box gives its line breaks as "\r\n".
std::string ControlText(const QWidget* control);
// Sets a control's whole text; nothing happens when it already holds it.
void SetControlText(QWidget* control, const std::string& text);

// A multi-line edit box's text length, counting each line break as the two
// characters "\r\n".
int LogTextLength(const QPlainTextEdit& box);
// The cursor position in `box` of character `offset` of its "\r\n" text
// (clamped to the end).
int LogCursorPosition(const QPlainTextEdit& box, int offset);

}  // namespace corvane::ui
