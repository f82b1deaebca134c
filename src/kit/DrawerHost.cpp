#include "kit/DrawerHost.h"

#include <QEvent>
#include <QVBoxLayout>

namespace Panelcraft {

DrawerHost::DrawerHost(QWidget *parent)
    : QFrame(parent)
    , m_overlay(new QFrame(parent))
{
    setObjectName(QStringLiteral("panelcraft_drawerHost"));
    hide();
    m_overlay->setObjectName(QStringLiteral("panelcraft_drawerOverlay"));
    m_overlay->hide();
    m_overlay->installEventFilter(this);
    // The overlay must follow the parent when the window is resized while open.
    if (parent)
        parent->installEventFilter(this);
}

DrawerHost::~DrawerHost()
{
    // Without a parent nothing else owns the overlay.
    if (m_overlay && !m_overlay->parent())
        delete m_overlay;
}

void DrawerHost::setContent(QWidget *widget)
{
    if (widget == m_content)
        return;
    delete m_content;
    m_content = widget;
    if (!widget)
        return;
    auto *box = qobject_cast<QVBoxLayout *>(layout());
    if (!box) {
        box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
    }
    box->addWidget(widget);
}

void DrawerHost::setDrawerWidth(int width)
{
    m_width = width;
    setFixedWidth(width);
    if (m_open)
        layoutOverParent();
}

void DrawerHost::setTopAnchor(QWidget *anchor)
{
    m_topAnchor = anchor;
}

void DrawerHost::open()
{
    if (m_open)
        return;
    m_open = true;
    show();
    if (m_overlay && m_overlay->parent())
        m_overlay->show();
    layoutOverParent();
    if (m_overlay)
        m_overlay->raise();
    raise();
    emit opened();
}

void DrawerHost::close()
{
    if (!m_open)
        return;
    m_open = false;
    hide();
    if (m_overlay)
        m_overlay->hide();
    emit closed();
}

void DrawerHost::toggle()
{
    if (m_open)
        close();
    else
        open();
}

void DrawerHost::layoutOverParent()
{
    QWidget *host = parentWidget();
    if (!host)
        return;
    QRect area = host->contentsRect();
    if (m_topAnchor && m_topAnchor->isVisible() && m_topAnchor->parentWidget() == host)
        area.setTop(std::max(area.top(), m_topAnchor->geometry().bottom() + 1));
    if (m_overlay)
        m_overlay->setGeometry(area);
    setGeometry(area.left(), area.top(), m_width, area.height());
}

bool DrawerHost::eventFilter(QObject *watched, QEvent *event)
{
    // The event type first: the filter also sees the overlay's events while
    // the overlay is being destroyed, when reading m_overlay would cast an
    // object that is no longer a QFrame. No mouse press comes then.
    if (event->type() == QEvent::MouseButtonPress && watched == m_overlay) {
        close();
        return true;
    }
    if (event->type() == QEvent::Resize && watched == parent() && m_open)
        layoutOverParent();
    return QFrame::eventFilter(watched, event);
}

void DrawerHost::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    if (m_open && parentWidget())
        layoutOverParent();
}

} // namespace Panelcraft
