#pragma once

#include "kit/FrameHitTest.h"
#include "kit/ShellOptions.h"
#include "kit/ThemeManager.h"

#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QStringList>

class QPushButton;
class QShortcut;
class QStackedWidget;
class QWindow;

namespace Panelcraft {

class DrawerHost;
class SidebarWidget;
class TitleBar;

// The kit's frameless main window: a title bar of its own, a stack of pages,
// and a navigation drawer that opens a sidebar over the content's left edge.
// The window is moved by dragging the title bar and resized at its 8-pixel
// border, through the window system where it offers that, by hand otherwise.
class AppShell : public QMainWindow {
    Q_OBJECT
public:
    explicit AppShell(const ShellOptions &options, QWidget *parent = nullptr);
    explicit AppShell(QWidget *parent = nullptr);
    ~AppShell() override;

    // Adds a page and returns its index. With pagesInSidebar, a titled page
    // also gets a sidebar entry once the sidebar exists.
    int addPage(QWidget *page, const QString &title);
    int pageCount() const;
    int currentPage() const;
    // Creates the sidebar and the drawer once; later calls do nothing.
    void initDrawer();

    TitleBar *titleBar() const { return m_titleBar; }
    QStackedWidget *contentStack() const { return m_contentStack; }
    DrawerHost *drawer() const { return m_drawer; }
    SidebarWidget *sidebar() const { return m_sidebar; }
    QPushButton *drawerToggle() const { return m_drawerToggle; }

public slots:
    // Shows the page at index (out-of-range indices are ignored), closes the
    // drawer and announces the page.
    void setCurrentPage(int index);
    void setDrawerOpen(bool open);
    void toggleDrawer();
    // Shows or hides the drawer toggle; showing it creates the drawer when
    // there are pages.
    void setNavigationVisible(bool visible);
    void toggleMaximized();

signals:
    void pageChanged(int index);
    void drawerToggled(bool open);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    enum class Drag { None, Pending, Moving, Resizing };

    void buildContent();
    void watchNativeWindow();
    void onThemeChanged(ThemeManager::ThemeMode mode);
    FrameLayout frameLayout() const;
    bool handleWindowMouse(QEvent *event);
    void beginMove(QPoint globalPos);
    void showResizeCursor(FrameArea area);
    void fitToAvailableGeometry();
    // The title bar's maximise icon and the window's edge follow the state.
    void showFrameState();

    ShellOptions m_options;
    QWidget *m_mainContent = nullptr;
    TitleBar *m_titleBar = nullptr;
    QStackedWidget *m_contentStack = nullptr;
    QPushButton *m_drawerToggle = nullptr;
    DrawerHost *m_drawer = nullptr;
    SidebarWidget *m_sidebar = nullptr;
    QShortcut *m_closeDrawerShortcut = nullptr;
    QStringList m_pageTitles;

    QPointer<QWindow> m_watchedWindow;
    QRect m_normalGeometry;
    Drag m_drag = Drag::None;
    QPoint m_pressGlobal;
    QPoint m_dragOffset;
    QRect m_resizeStart;
    Qt::Edges m_resizeEdges;
    bool m_resizeCursorShown = false;
};

} // namespace Panelcraft
