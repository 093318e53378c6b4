#pragma once

#include <QIcon>

class QPaintEvent;

namespace corvane::ui {

class MainWindow;

// The main window's variant branding. Only the main window is branded.

// The window icon; the constructor's step before the settings are read.
QIcon LoadMainWindowIcon();
// InitWindow's appearance steps: the window's big and small icon (m_icon), the
// title line's font and colour, m_pictureId and m_logoFlag.
void ApplyMainWindowBranding(MainWindow& window);
// Painting of the main window, before the dialog's own.
void PaintMainWindowBranding(MainWindow& window, QPaintEvent& event);

}  // namespace corvane::ui
