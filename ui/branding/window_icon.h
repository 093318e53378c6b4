#pragma once

#include <QIcon>

class QWidget;

namespace corvane {

// The selected variant's icon: the main window loads it in its constructor.
QIcon LoadWindowIcon();

// Gives the window its big and small icon (title bar, task bar, window switcher).
void SetWindowIcons(QWidget& window, const QIcon& icon);

}  // namespace corvane
