#pragma once

#include <QIcon>
#include <QImage>

namespace Panelcraft {

// The process-wide application icon image (taken over when passed as a
// temporary).
void setAppIcon(QImage image);
// An icon built from the stored image; empty when none (or a null one) was stored.
QIcon appIcon();

} // namespace Panelcraft
