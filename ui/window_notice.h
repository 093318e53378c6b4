#pragma once

#include <QFrame>
#include <QString>
#include <functional>

class QLabel;
class QPushButton;

namespace corvane::ui {

// How a notice looks: a plain word of the window's, or a job's end, which no
// one may miss (the system's highlight colours, its icon, bold words).
enum class NoticeLook { Plain, Success, Failure };

// What a notice shows.
struct NoticeContent {
  QString text;
  NoticeLook look = NoticeLook::Plain;
  // A button when given; a click on it calls `onButton`.
  QString buttonText;
  std::function<void()> onButton;
  // Called on a click on the notice outside its button; none: such a click
  // does nothing.
  std::function<void()> onClick;
};

// A short message of the window's own, laid over the foot of its log box:
// what the window does or does not do and why. It is never part of the log,
// which stays the system's own. It may carry one button.
class WindowNotice final : public QFrame {
 public:
  // Made hidden, beside `logBox` (a child of the same parent, above it).
  explicit WindowNotice(QWidget& logBox);

  // Shows `content`, replacing what was shown.
  void Show(const NoticeContent& content);
  // The text shown; empty while hidden.
  QString Text() const;
  // The look shown; Plain while hidden.
  NoticeLook Look() const;
  QPushButton* Button() const { return button_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void Place();
  void SetLook(NoticeLook look);

  QWidget& logBox_;
  QLabel* icon_;
  QLabel* label_;
  QPushButton* button_;
  NoticeLook look_ = NoticeLook::Plain;
  std::function<void()> onButton_;
  std::function<void()> onClick_;
};

}  // namespace corvane::ui
