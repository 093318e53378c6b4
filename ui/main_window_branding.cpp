// The plain build carries no variant branding: no icon, picture or logo, and
// the title line in the dialog font.
#include "ui/main_window_branding.h"

#include "ui/brindle_dlg.h"

namespace corvane::ui {

QIcon LoadMainWindowIcon() { return {}; }

void ApplyMainWindowBranding(CBrindleDlg&) {}

void PaintMainWindowBranding(CBrindleDlg&, QPaintEvent&) {}

}  // namespace corvane::ui
