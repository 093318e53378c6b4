#pragma once

#include <QFrame>
#include <QString>
#include <functional>

class QLabel;
class QPushButton;

namespace corvane::ui {

// A short message of the window's own, laid over the foot of its log box:
// what the window does or does not do and why. It is never part of the log,
// which stays the system's own. It may carry one button.
class WindowNotice final : public QFrame {
 public:
  // Made hidden, beside `logBox` (a child of the same parent, above it).
  explicit WindowNotice(QWidget& logBox);

  // Shows `text`, with a button when `buttonText` is given; a click on it
  // calls `onButton`. Replaces what was shown.
  void Show(const QString& text, const QString& buttonText = {}, std::function<void()> onButton = {});
  // The text shown; empty while hidden.
  QString Text() const;
  QPushButton* Button() const { return button_; }

 private:
  void Place();

  QWidget& logBox_;
  QLabel* label_;
  QPushButton* button_;
  std::function<void()> onButton_;
};

}  // namespace corvane::ui
