#include "ui/branding/window_icon.h"

#include <QWidget>

#include "ui/branding/branding_constants.h"
#include "ui/branding/branding_resources.h"

namespace corvane {

QIcon LoadWindowIcon() { return LoadIconResource(ResourceId(VariantIconIds[SelectedVariant])); }

// Qt keeps one icon per window and scales it to each size the desktop asks for.
void SetWindowIcons(QWidget& window, const QIcon& icon) { window.setWindowIcon(icon); }

}  // namespace corvane
