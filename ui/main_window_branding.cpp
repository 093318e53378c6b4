/*
 * Gives the main window its branded look: the icon is loaded first, the appearance step then
 * stores the picture and logo choice in the window, and painting reads those stored values. The
 * appearance step uses the title line without a null check, so the controls must exist by then.
 */
#include "ui/main_window_branding.h"

#include "ui/branding/branding_paint.h"
#include "ui/branding/title_line.h"
#include "ui/branding/window_icon.h"
#include "ui/main_window.h"
#include "ui/main_window_template.h"

namespace corvane::ui {

QIcon LoadMainWindowIcon() { return LoadWindowIcon(); }

void ApplyMainWindowBranding(MainWindow& window) {
  SetWindowIcons(window, window.m_icon);
  QWidget* titleLine = window.Control(kMainTitleLine);
  SetUpTitleLine(*titleLine);
  window.m_pictureId = SelectedPictureId();
  window.m_logoFlag = window.LogoShownSetting();
  WidenTitleLineWithoutLogo(*titleLine, window.m_logoFlag);
}

void PaintMainWindowBranding(MainWindow& window, QPaintEvent&) {
  // Nothing to brand before the controls exist.
  const QWidget* picture = window.Control(kMainPicture);
  if (!picture) return;
  PaintMainWindow(window, *window.Window().ClientArea(), *picture, window.m_icon, window.m_pictureId,
                  window.m_logoFlag);
}

}  // namespace corvane::ui
