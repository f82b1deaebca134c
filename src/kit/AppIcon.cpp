#include "AppIcon.h"

#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

namespace Panelcraft {

namespace {

// The icon drawn from one large image at whatever size is asked for. It
// offers the window system the sizes it shows (16 to 128 pixels), not the
// source's own: every top-level window hands its icon over at each offered
// size, and a 512-pixel one would be a megabyte per window.
class AppIconEngine : public QIconEngine {
public:
    explicit AppIconEngine(QImage source)
        : m_source(std::move(source))
    {
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const qint64 key = (qint64(size.width()) << 32) | quint32(size.height());
        auto it = m_scaled.constFind(key);
        if (it == m_scaled.constEnd()) {
            QImage scaled = size == m_source.size()
                ? m_source
                : m_source.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            it = m_scaled.insert(key, QPixmap::fromImage(std::move(scaled)));
        }
        return *it;
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        return m_source.size().scaled(size, Qt::KeepAspectRatio).boundedTo(m_source.size());
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return {{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {128, 128}};
    }

    QIconEngine *clone() const override { return new AppIconEngine(m_source); }
    QString key() const override { return QStringLiteral("Panelcraft::AppIconEngine"); }

private:
    QImage m_source;
    QHash<qint64, QPixmap> m_scaled;
};

// Built once when the image is stored, and shared by every window.
QIcon &storedIcon()
{
    static QIcon icon;
    return icon;
}

} // namespace

void setAppIcon(QImage image)
{
    storedIcon() = image.isNull() ? QIcon() : QIcon(new AppIconEngine(std::move(image)));
}

QIcon appIcon()
{
    return storedIcon();
}

} // namespace Panelcraft
