/*
 * A frameless main window that draws its own title bar and moves and resizes itself. buildContent
 * places the title bar and a page stack inside m_mainContent. initDrawer creates the navigation
 * drawer lazily and lists the titles of pages added both before and after it exists. After the
 * first show the window filters mouse events on its native QWindow, and handleWindowMouse uses
 * frameLayout and frameAreaAt to choose between resizing, moving, maximising and changing the
 * cursor. It prefers the system's move and resize and falls back to its own Drag states.
 */
#include "kit/AppShell.h"

#include "kit/DrawerHost.h"
#include "kit/ShellIcons.h"
#include "kit/SidebarWidget.h"
#include "kit/TitleBar.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWindow>

namespace Panelcraft {

namespace {

bool isDark(ThemeManager::ThemeMode mode)
{
    return mode == ThemeManager::ThemeMode::Dark;
}

QVBoxLayout *bareColumn(QWidget *owner)
{
    auto *layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

} // namespace

AppShell::AppShell(const ShellOptions &options, QWidget *parent)
    : QMainWindow(parent)
    , m_options(options)
{
    // FramelessWindowHint removes the system title bar and borders, which is why the title bar is
    // drawn here and dragging is handled in handleWindowMouse.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
    setMinimumSize(options.minimumSize);
    resize(options.initialSize);
    buildContent();
    // This runs before the first show; windowEdge starts false, so this call applies the edge
    // property and margins for the normal window.
    showFrameState();
    connect(ThemeManager::instance(), &ThemeManager::themeChanged, this,
            &AppShell::onThemeChanged);
}

AppShell::AppShell(QWidget *parent)
    : AppShell(ShellOptions(), parent)
{
}

AppShell::~AppShell()
{
    // Override cursors apply to the whole application, so any cursor this window pushed is
    // restored before the window goes.
    showResizeCursor(FrameArea::Client);
}

void AppShell::buildContent()
{
    // The central widget and the page stack only hold other surfaces; as
    // "bare" widgets they do not paint the window's colour once more.
    auto *central = new QWidget(this);
    central->setProperty("role", QStringLiteral("bare"));
    m_mainContent = new QWidget(central);
    m_mainContent->setObjectName(QStringLiteral("panelcraft_mainContent"));
    m_mainContent->setAttribute(Qt::WA_StyledBackground);
    // Starting at false makes the first showFrameState call see a change and apply the edge.
    m_mainContent->setProperty("windowEdge", false);
    bareColumn(central)->addWidget(m_mainContent, 1);

    m_titleBar = new TitleBar(m_mainContent);
    connect(m_titleBar, &TitleBar::minimizeClicked, this, &QWidget::showMinimized);
    connect(m_titleBar, &TitleBar::maximizeClicked, this, &AppShell::toggleMaximized);
    connect(m_titleBar, &TitleBar::closeClicked, this, &QWidget::close);

    m_drawerToggle = new QPushButton(m_titleBar);
    m_drawerToggle->setObjectName(QStringLiteral("panelcraft_drawerToggle"));
    m_drawerToggle->setFlat(true);
    m_drawerToggle->setFocusPolicy(Qt::NoFocus);
    m_drawerToggle->setFixedSize(28, 28);
    m_drawerToggle->setIconSize(QSize(18, 18));
    m_drawerToggle->setIcon(menuIcon(isDark(ThemeManager::instance()->theme())));
    m_drawerToggle->setToolTip(tr("切换侧边栏"));
    // The toggle is created even when hidden, so setNavigationVisible only has to show it.
    m_drawerToggle->setVisible(m_options.showDrawerToggle);
    m_titleBar->insertWidget(m_drawerToggle);
    connect(m_drawerToggle, &QPushButton::clicked, this, &AppShell::toggleDrawer);

    m_contentStack = new QStackedWidget(m_mainContent);
    m_contentStack->setObjectName(QStringLiteral("panelcraft_contentStack"));
    m_contentStack->setProperty("role", QStringLiteral("bare"));
    QVBoxLayout *column = bareColumn(m_mainContent);
    column->addWidget(m_titleBar, 0);
    column->addWidget(m_contentStack, 1);

    setCentralWidget(central);
}

void AppShell::watchNativeWindow()
{
    // Mouse events reach the native window before any child widget, so the
    // border and the title bar can be handled wherever the cursor is. The
    // native window exists from the first show on.
    QWindow *window = windowHandle();
    // windowHandle is null before the first show. The handle can be replaced, so the filter moves
    // from the old native window to the new one.
    if (!window || window == m_watchedWindow)
        return;
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = window;
    window->installEventFilter(this);
}

int AppShell::addPage(QWidget *page, const QString &title)
{
    if (!page)
        return -1;
    const int index = m_contentStack->addWidget(page);
    m_pageTitles.append(title);
    // Before the sidebar exists the title is only recorded; initDrawer adds the recorded titles
    // when it builds the sidebar.
    if (m_options.pagesInSidebar && m_sidebar && !title.isEmpty())
        m_sidebar->addItem(title, [this, index] { setCurrentPage(index); });
    return index;
}

int AppShell::pageCount() const
{
    return m_contentStack->count();
}

int AppShell::currentPage() const
{
    return m_contentStack->currentIndex();
}

void AppShell::initDrawer()
{
    if (m_drawer)
        return;
    m_sidebar = new SidebarWidget;
    m_sidebar->setTitle(tr("导航"));
    m_drawer = new DrawerHost(m_mainContent);
    m_drawer->setContent(m_sidebar);
    m_drawer->setDrawerWidth(m_options.drawerWidth);
    m_drawer->setTopAnchor(m_titleBar);
    if (m_options.pagesInSidebar) {
        for (int index = 0; index < m_pageTitles.size(); ++index) {
            if (!m_pageTitles[index].isEmpty())
                m_sidebar->addItem(m_pageTitles[index], [this, index] { setCurrentPage(index); });
        }
    }
    // Raising the title bar when the drawer opens keeps the title bar, and the drawer toggle
    // inside it, above the drawer.
    connect(m_drawer, &DrawerHost::opened, m_titleBar, &QWidget::raise);

    m_closeDrawerShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape closes the drawer only while the drawer is open, so at other times the shortcut does
    // not take Escape from the pages.
    m_closeDrawerShortcut->setEnabled(false);
    connect(m_drawer, &DrawerHost::opened, m_closeDrawerShortcut, [this] {
        m_closeDrawerShortcut->setEnabled(true);
    });
    connect(m_drawer, &DrawerHost::closed, m_closeDrawerShortcut, [this] {
        m_closeDrawerShortcut->setEnabled(false);
    });
    connect(m_closeDrawerShortcut, &QShortcut::activated, this, [this] { setDrawerOpen(false); });
}

void AppShell::setCurrentPage(int index)
{
    // Indices out of range are ignored, and no signal is sent.
    if (index < 0 || index >= m_contentStack->count())
        return;
    m_contentStack->setCurrentIndex(index);
    if (m_drawer && m_drawer->isOpen())
        m_drawer->close();
    emit pageChanged(index);
}

void AppShell::setDrawerOpen(bool open)
{
    // Opening builds the drawer first; closing a drawer that was never built does nothing and
    // emits nothing.
    if (open && !m_drawer)
        initDrawer();
    if (!m_drawer)
        return;
    if (open)
        m_drawer->open();
    else
        m_drawer->close();
    // The signal carries the requested state, not a state read back from the drawer.
    emit drawerToggled(open);
}

void AppShell::toggleDrawer()
{
    // initDrawer returns early when the drawer already exists, so the drawer is only built on
    // first use.
    initDrawer();
    m_drawer->toggle();
    emit drawerToggled(m_drawer->isOpen());
}

void AppShell::setNavigationVisible(bool visible)
{
    // The drawer is built only when at least one page exists; hiding only hides the toggle and
    // leaves an open drawer as it is.
    if (visible && !m_drawer && m_contentStack->count() > 0)
        initDrawer();
    m_drawerToggle->setVisible(visible);
}

void AppShell::toggleMaximized()
{
    if (isMaximized())
        showNormal();
    else
        showMaximized();
}

void AppShell::onThemeChanged(ThemeManager::ThemeMode mode)
{
    m_drawerToggle->setIcon(menuIcon(isDark(mode)));
}

void AppShell::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // This runs on every show because the native window may be created or replaced between shows.
    watchNativeWindow();
    showFrameState();
}

void AppShell::showFrameState()
{
    const bool filling = isMaximized() || isFullScreen();
    m_titleBar->setMaximized(filling);
    // A window that does not fill the screen gets a one-pixel edge from the
    // style sheet, with room for it around the contents.
    const bool edge = !filling;
    // Style sheets read dynamic properties when a widget is polished, so the widget is polished
    // again after a change; the check skips this work when nothing changed.
    if (m_mainContent->property("windowEdge").toBool() == edge)
        return;
    m_mainContent->setProperty("windowEdge", edge);
    m_mainContent->style()->unpolish(m_mainContent);
    m_mainContent->style()->polish(m_mainContent);
    const int margin = edge ? 1 : 0;
    // The margin leaves room for the one-pixel edge that the style sheet draws.
    m_mainContent->setContentsMargins(margin, margin, margin, margin);
}

void AppShell::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    const Qt::WindowStates before = static_cast<QWindowStateChangeEvent *>(event)->oldState();
    // Full screen counts as maximised here, as it does in showFrameState.
    const bool wasMaximized = before & (Qt::WindowMaximized | Qt::WindowFullScreen);
    showFrameState();
    if (isMaximized() && !wasMaximized) {
        // The geometry before maximising is kept so it can be restored when no window manager
        // restores it; fitToAvailableGeometry then sizes the window to the screen's available
        // area.
        m_normalGeometry = geometry();
        fitToAvailableGeometry();
    } else if (wasMaximized && !isMaximized() && !isMinimized() && m_normalGeometry.isValid()) {
        // Without a window manager nobody else puts the window back.
        setGeometry(m_normalGeometry);
    }
}

void AppShell::fitToAvailableGeometry()
{
    QScreen *target = screen() ? screen() : QGuiApplication::primaryScreen();
    // Nothing happens before the native window exists, or when the window already fills the
    // available area.
    if (!target || !windowHandle() || geometry() == target->availableGeometry())
        return;
    // Through the native window: QWidget::setGeometry would take the
    // maximised state away again.
    windowHandle()->setGeometry(target->availableGeometry());
}

FrameLayout AppShell::frameLayout() const
{
    FrameLayout frame;
    frame.windowSize = size();
    // When the title bar is hidden, its rectangles are left empty, so no point is treated as part
    // of the title bar.
    frame.maximized = isMaximized() || isFullScreen();
    if (m_titleBar->isVisible()) {
        // The title bar's top-left corner in window coordinates shifts every button rectangle into
        // the same coordinates as the mouse positions seen in handleWindowMouse.
        const QPoint origin = m_titleBar->mapTo(this, QPoint(0, 0));
        frame.titleBar = QRect(origin, m_titleBar->size());
        for (const QRect &control : m_titleBar->controlGeometries())
            frame.titleBarButtons.append(control.translated(origin));
    }
    return frame;
}

bool AppShell::eventFilter(QObject *watched, QEvent *event)
{
    // Only events on the watched native window are handled here; all other events go to
    // QMainWindow.
    if (watched == m_watchedWindow && handleWindowMouse(event))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

bool AppShell::handleWindowMouse(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const FrameArea area = frameAreaAt(frameLayout(), mouse->position().toPoint());
        const QPoint global = mouse->globalPosition().toPoint();
        // Non-zero edges mean the press landed on a border or a corner.
        if (const Qt::Edges edges = resizeEdges(area)) {
            // The system resize is tried first. When the platform refuses it, the shell resizes by
            // hand, starting from the press position and the geometry at that moment.
            if (windowHandle()->startSystemResize(edges))
                return true;
            m_drag = Drag::Resizing;
            m_pressGlobal = global;
            m_resizeStart = geometry();
            m_resizeEdges = edges;
            return true;
        }
        // Presses on title bar buttons or in the client area pass through to the widgets.
        if (area != FrameArea::Caption)
            return false;
        // The move starts with the first movement, so that a double click
        // is not taken for a drag.
        m_drag = Drag::Pending;
        m_pressGlobal = global;
        // The offset from the frame's top-left corner keeps the point that was grabbed under the
        // cursor while the window moves.
        m_dragOffset = global - frameGeometry().topLeft();
        return true;
    }
    case QEvent::MouseButtonDblClick: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton
            || frameAreaAt(frameLayout(), mouse->position().toPoint()) != FrameArea::Caption)
            return false;
        // Clears the Pending drag left by the first click of the double click.
        m_drag = Drag::None;
        toggleMaximized();
        return true;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint global = mouse->globalPosition().toPoint();
        const bool leftHeld = mouse->buttons() & Qt::LeftButton;
        if (m_drag == Drag::Pending && leftHeld) {
            // For example, with a start distance of 10, a move of 4 right and 5 down (Manhattan
            // length 9) is still swallowed as jitter.
            if ((global - m_pressGlobal).manhattanLength() < QApplication::startDragDistance())
                return true;
            // When the system move starts, the system owns the move, so the shell stops tracking.
            if (windowHandle()->startSystemMove()) {
                m_drag = Drag::None;
                return true;
            }
            m_drag = Drag::Moving;
        }
        if (m_drag == Drag::Moving && leftHeld) {
            move(global - m_dragOffset);
            return true;
        }
        if (m_drag == Drag::Resizing && leftHeld) {
            // Each step is computed from the press-time geometry and the total cursor offset, so
            // small errors do not build up over many moves.
            setGeometry(resizedGeometry(m_resizeStart, m_resizeEdges, global - m_pressGlobal,
                                        minimumSize()));
            return true;
        }
        // With no button held, the cursor shape follows the area under it, for example a diagonal
        // cursor over a corner.
        if (mouse->buttons() == Qt::NoButton)
            showResizeCursor(frameAreaAt(frameLayout(), mouse->position().toPoint()));
        return false;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // A release that ends no drag passes through, so buttons and pages still receive their
        // clicks.
        if (mouse->button() != Qt::LeftButton || m_drag == Drag::None)
            return false;
        m_drag = Drag::None;
        return true;
    }
    case QEvent::Leave:
        // Leaving the window brings back the normal cursor.
        showResizeCursor(FrameArea::Client);
        return false;
    default:
        return false;
    }
}

void AppShell::showResizeCursor(FrameArea area)
{
    const Qt::Edges edges = resizeEdges(area);
    if (edges) {
        const QCursor cursor(resizeCursor(area));
        // Override cursors stack. The first resize area pushes one cursor and later areas only
        // replace it, so a single restore when leaving keeps the stack balanced.
        if (m_resizeCursorShown)
            QGuiApplication::changeOverrideCursor(cursor);
        else
            QGuiApplication::setOverrideCursor(cursor);
        m_resizeCursorShown = true;
    } else if (m_resizeCursorShown) {
        QGuiApplication::restoreOverrideCursor();
        m_resizeCursorShown = false;
    }
}

} // namespace Panelcraft
