#pragma once

#include <QColor>
#include <QFrame>
#include <QString>
#include <functional>

#include "station/socket_status.h"

class QLabel;
class QProgressBar;

namespace corvane::ui {

// One socket of the station window: its name and the unit's serial number,
// its state in words on the state's colour (the colour is never the only
// sign), the progress bar with the percentage and time left while a unit is
// flashed, and the reason's first words after a failure. The whole reason and
// the unit's log are in its tooltip and behind a click, Enter or Space. A
// screen reader names it by its socket and state: "COM3: passed".
class StationTile final : public QFrame {
 public:
  explicit StationTile(QWidget* parent);

  // Draws `status`, replacing what was drawn.
  void Show(const station::SocketStatus& status);
  const station::SocketStatus& Status() const { return status_; }

  // What the tile shows, as the user reads it.
  QString StateText() const;
  QString ProgressWords() const;
  QString ReasonText() const;
  bool ProgressShown() const;

  // Called on a click, Enter or Space: the window shows the details.
  std::function<void()> onOpen;

  // The words and colour of each state.
  static QString StateWords(station::SocketState state);
  static QColor StateColour(station::SocketState state);
  // "COM3: passed".
  static QString AccessibleNameOf(const station::SocketStatus& status);
  // The tooltip: what the socket stands for, the serial number and attempt,
  // and the whole reason of a failure.
  static QString TooltipOf(const station::SocketStatus& status);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void ShowFocus(bool focused);
  void ShowName();

  station::SocketStatus status_;
  QLabel* name_;
  QLabel* serial_;
  QLabel* state_;
  QProgressBar* bar_;
  QLabel* reason_;
};

}  // namespace corvane::ui
