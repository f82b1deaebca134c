#include "AppIcon.h"

#include <QPixmap>

namespace Panelcraft {

namespace {
QImage &storedIcon()
{
    static QImage image;
    return image;
}
} // namespace

void setAppIcon(const QImage &image)
{
    storedIcon() = image;
}

QIcon appIcon()
{
    const QImage &image = storedIcon();
    if (image.isNull())
        return QIcon();
    return QIcon(QPixmap::fromImage(image));
}

} // namespace Panelcraft
