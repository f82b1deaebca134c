// The frameless shell window: pages, title bar, drawer and sidebar, and the
// window behaviour driven through the native window as the platform delivers
// it. The offscreen platform refuses system moves and resizes, so the shell's
// own fallback does the work here.

#include "kit/AppShell.h"
#include "kit/DrawerHost.h"
#include "kit/ShellIcons.h"
#include "kit/SidebarWidget.h"
#include "kit/ThemeManager.h"
#include "kit/TitleBar.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QWindow>

using namespace Panelcraft;

namespace {

// The shell's position of a widget's centre, in window coordinates.
QPoint centreIn(QWidget *window, QWidget *widget)
{
    return widget->mapTo(window, widget->rect().center());
}

// The title label's centre is a plain part of the title bar, so double-clicks and drags there
// reach the window behaviour rather than a button.
QPoint titleSpot(AppShell &shell)
{
    return centreIn(&shell, shell.titleBar()->findChild<QLabel *>("panelcraft_titleLabel"));
}

QColor iconColour(const QIcon &icon)
{
    // The first line of the menu icon runs through (9, 4.5) in logical pixels.
    const QImage image = icon.pixmap(QSize(18, 18), 2.0).toImage();
    // An 18×18 logical pixmap at ratio 2.0 is 36×36 device pixels, so (18, 9) is the device point
    // for logical (9, 4.5).
    return image.pixelColor(18, 9);
}

// Builds a shell with a 500×400 minimum, a 700×500 start size, the drawer toggle shown, and
// pageCount buttons as pages.
struct Shell {
    ShellOptions options;
    std::unique_ptr<AppShell> shell;
    QList<QPushButton *> pages;

    explicit Shell(bool pagesInSidebar = false, int pageCount = 3)
    {
        options.minimumSize = QSize(500, 400);
        options.initialSize = QSize(700, 500);
        options.showDrawerToggle = true;
        options.pagesInSidebar = pagesInSidebar;
        shell = std::make_unique<AppShell>(options);
        for (int i = 0; i < pageCount; ++i) {
            auto *page = new QPushButton(QStringLiteral("page %1").arg(i));
            pages.append(page);
            // Page 1 gets an empty title, which the sidebar tests use as the untitled case.
            shell->addPage(page, i == 1 ? QString() : QStringLiteral("第%1页").arg(i));
        }
        // A fixed start position keeps the geometry checks for moving and resizing predictable.
        shell->move(20, 20);
    }
    bool show()
    {
        shell->show();
        // Returns false if the window is never exposed, so tests wrap it in QVERIFY before sending
        // input.
        return QTest::qWaitForWindowExposed(shell.get());
    }
    QWindow *window() const { return shell->windowHandle(); }
};

} // namespace

class TestAppShell : public QObject {
    Q_OBJECT
private slots:
    void buildsTheFramelessWindow()
    {
        Shell s;
        AppShell &shell = *s.shell;
        QVERIFY(shell.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(shell.minimumSize(), QSize(500, 400));
        QCOMPARE(shell.size(), QSize(700, 500));
        QCOMPARE(shell.titleBar()->objectName(), QStringLiteral("panelcraft_titleBar"));
        // The overlay checks below subtract this 36 px from the window height.
        QCOMPARE(shell.titleBar()->height(), 36);
        QCOMPARE(shell.contentStack()->objectName(), QStringLiteral("panelcraft_contentStack"));
        QVERIFY(shell.findChild<QWidget *>("panelcraft_mainContent"));
        QCOMPARE(shell.contentStack()->count(), 3);
        QVERIFY(!shell.drawer());
        QVERIFY(!shell.sidebar());
        const QStringList tips = {shell.findChild<QPushButton *>("panelcraft_minBtn")->toolTip(),
                                  shell.findChild<QPushButton *>("panelcraft_maxBtn")->toolTip(),
                                  shell.findChild<QPushButton *>("panelcraft_closeBtn")->toolTip(),
                                  shell.drawerToggle()->toolTip()};
        QCOMPARE(tips, (QStringList{"最小化", "最大化", "关闭", "切换侧边栏"}));

        // Default options give 1366×768 and a hidden drawer toggle.
        AppShell plain;
        QCOMPARE(plain.size(), QSize(1366, 768));
        QVERIFY(plain.drawerToggle()->isHidden());
    }

    void insertedWidgetsSitLeftOfTheTitleInOrder()
    {
        Shell s;
        auto *back = new QPushButton(QStringLiteral("‹"));
        auto *extra = new QPushButton(QStringLiteral("+"));
        s.shell->titleBar()->insertWidget(back);
        s.shell->titleBar()->insertWidget(extra);
        s.shell->titleBar()->setTitle(QStringLiteral("选书"));
        QVERIFY(s.show());
        auto *title = s.shell->titleBar()->findChild<QLabel *>("panelcraft_titleLabel");
        QCOMPARE(title->text(), QStringLiteral("选书"));
        const int toggle = s.shell->drawerToggle()->x();
        // Inserted widgets go between the drawer toggle and the title, in call order; on failure
        // the message prints all four x positions.
        QVERIFY2(toggle < back->x() && back->x() < extra->x() && extra->x() < title->x(),
                 qPrintable(QStringLiteral("%1 %2 %3 %4").arg(toggle).arg(back->x()).arg(extra->x()).arg(title->x())));
    }

    void currentPageOutOfRangeChangesNothing_data()
    {
        QTest::addColumn<int>("index");
        // 3 equals the page count, so it is the first index past the end.
        QTest::newRow("page count") << 3;
        QTest::newRow("negative") << -1;
    }
    void currentPageOutOfRangeChangesNothing()
    {
        QFETCH(int, index);
        Shell s;
        s.shell->setCurrentPage(2);
        QSignalSpy changed(s.shell.get(), &AppShell::pageChanged);
        s.shell->setCurrentPage(index);
        // An out-of-range index emits nothing and page 2 stays current.
        QCOMPARE(changed.size(), 0);
        QCOMPARE(s.shell->currentPage(), 2);
    }

    void changingPageClosesTheDrawer()
    {
        Shell s;
        QVERIFY(s.show());
        QSignalSpy changed(s.shell.get(), &AppShell::pageChanged);
        QSignalSpy toggled(s.shell.get(), &AppShell::drawerToggled);
        // No drawer exists before this, so opening it creates it on demand and announces the
        // change once.
        s.shell->setDrawerOpen(true);
        QVERIFY(s.shell->drawer()->isOpen());
        QCOMPARE(toggled.size(), 1);
        s.shell->setCurrentPage(1);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().first().toInt(), 1);
        QCOMPARE(s.shell->contentStack()->currentWidget(), s.pages[1]);
        // Switching page closes an open drawer.
        QVERIFY(!s.shell->drawer()->isOpen());

        s.shell->setDrawerOpen(false); // already closed: still announced
        QCOMPARE(toggled.size(), 2);
        QCOMPARE(toggled.last().first().toBool(), false);
    }

    void closingBeforeTheDrawerExistsDoesNothing()
    {
        Shell s;
        QSignalSpy toggled(s.shell.get(), &AppShell::drawerToggled);
        // Closing with no drawer creates none and emits nothing, unlike closing a drawer that
        // exists.
        s.shell->setDrawerOpen(false);
        QVERIFY(!s.shell->drawer());
        QCOMPARE(toggled.size(), 0);
    }

    void navigationVisibilityCreatesTheDrawerOnlyWithPages()
    {
        Shell empty(false, 0);
        // With no pages the toggle is still shown, but no drawer is built.
        empty.shell->setNavigationVisible(true);
        QVERIFY(!empty.shell->drawer());
        QVERIFY(!empty.shell->drawerToggle()->isHidden());

        Shell s;
        // Hiding navigation only hides the toggle; showing it again builds the drawer, closed.
        s.shell->setNavigationVisible(false);
        QVERIFY(s.shell->drawerToggle()->isHidden());
        QVERIFY(!s.shell->drawer());
        s.shell->setNavigationVisible(true);
        QVERIFY(s.shell->drawer());
        QVERIFY(!s.shell->drawer()->isOpen());
    }

    void toggleButtonOpensAndClosesTheDrawer()
    {
        Shell s;
        QVERIFY(s.show());
        QSignalSpy toggled(s.shell.get(), &AppShell::drawerToggled);
        // Clicks go to the native window in window coordinates, as the platform would deliver
        // them.
        QTest::mouseClick(s.window(), Qt::LeftButton, {}, centreIn(s.shell.get(), s.shell->drawerToggle()));
        QVERIFY(s.shell->drawer() && s.shell->drawer()->isOpen());
        QTest::mouseClick(s.window(), Qt::LeftButton, {}, centreIn(s.shell.get(), s.shell->drawerToggle()));
        QVERIFY(!s.shell->drawer()->isOpen());
        QCOMPARE(toggled.size(), 2);
        QCOMPARE(toggled.at(0).first().toBool(), true);
        QCOMPARE(toggled.at(1).first().toBool(), false);
    }

    void overlaySwallowsTheClickThatClosesTheDrawer()
    {
        Shell s;
        QVERIFY(s.show());
        s.shell->setCurrentPage(0);
        s.shell->setDrawerOpen(true);
        DrawerHost *drawer = s.shell->drawer();
        QFrame *overlay = drawer->overlay();
        QCOMPARE(overlay->objectName(), QStringLiteral("panelcraft_drawerOverlay"));
        QVERIFY(overlay->isVisible());
        // Below the title bar, covering the rest inside the window's edge;
        // the drawer at the left.
        const int top = s.shell->titleBar()->geometry().bottom() + 1;
        // The title bar's last row is 36, so the overlay starts at 37. Its height of 499 − 37 ends
        // at row 498, leaving a 1 px edge inside the 700×500 window on the left, the right and the
        // bottom.
        QCOMPARE(top, 37);
        QCOMPARE(overlay->geometry(), QRect(1, top, 698, 499 - top));
        // The drawer shares the overlay's top and height and has a fixed width of 260.
        QCOMPARE(drawer->geometry(), QRect(1, top, 260, 499 - top));

        QSignalSpy closed(drawer, &DrawerHost::closed);
        QSignalSpy pageClicked(s.pages[0], &QPushButton::clicked);
        const QPoint onPage = centreIn(s.shell.get(), s.pages[0]);
        // The click must land outside the drawer so that the overlay receives it.
        QVERIFY(!drawer->geometry().contains(onPage));
        QTest::mouseClick(s.window(), Qt::LeftButton, {}, onPage);
        QCOMPARE(closed.size(), 1);
        QVERIFY(!overlay->isVisible());
        // The overlay takes the closing click, so the page under it never sees it; once the
        // overlay is hidden, the second click reaches the page.
        QCOMPARE(pageClicked.size(), 0);

        QTest::mouseClick(s.window(), Qt::LeftButton, {}, onPage);
        QCOMPARE(pageClicked.size(), 1);
    }

    void overlayFollowsTheWindowWhileOpen()
    {
        Shell s;
        QVERIFY(s.show());
        s.shell->setDrawerOpen(true);
        s.shell->resize(900, 650);
        // At 900×650 the overlay again loses 1 px on each side and the 37 rows above it: 898 wide
        // and 649 − 37 tall.
        QTRY_COMPARE(s.shell->drawer()->overlay()->size(), QSize(898, 649 - 37));
        QCOMPARE(s.shell->drawer()->height(), 649 - 37);

        // Maximised, the window has no edge: the drawer reaches the screen's.
        s.shell->showMaximized();
        const QSize screen = s.shell->screen()->availableGeometry().size();
        // The overlay loses only the 36 px title bar from the screen's available height.
        QTRY_COMPARE(s.shell->drawer()->overlay()->size(), QSize(screen.width(), screen.height() - 36));
    }

    void escapeClosesTheDrawer()
    {
        Shell s;
        QVERIFY(s.show());
        // The key click reaches the shell only while its window is active.
        s.shell->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(s.shell.get()));
        s.shell->setDrawerOpen(true);
        QTest::keyClick(s.shell.get(), Qt::Key_Escape);
        QVERIFY(!s.shell->drawer()->isOpen());
    }

    void titledPagesBecomeSidebarEntries()
    {
        Shell s(true);
        // Pages added before initDrawer already appear in the sidebar, but only the titled ones.
        s.shell->initDrawer();
        SidebarWidget *sidebar = s.shell->sidebar();
        QCOMPARE(sidebar->title(), QStringLiteral("导航"));
        QCOMPARE(sidebar->count(), 2); // the untitled page has none
        auto *later = new QPushButton;
        // addPage returns the stack index, which is 3 after the three fixture pages; the sidebar
        // has only 2 entries before it because page 1 is untitled.
        QCOMPARE(s.shell->addPage(later, QStringLiteral("第3页")), 3);
        QCOMPARE(sidebar->count(), 3);
        s.shell->addPage(new QPushButton, QString());
        QCOMPARE(sidebar->count(), 3);

        QSignalSpy activated(sidebar, &SidebarWidget::itemActivated);
        // Sidebar entry 2 maps to stack page 3, because the untitled page has no entry;
        // itemActivated carries the entry index, not the page index.
        sidebar->onItemClicked(sidebar->list()->item(2));
        QCOMPARE(s.shell->contentStack()->currentWidget(), later);
        QCOMPARE(activated.size(), 1);
        QCOMPARE(activated.first().first().toInt(), 2);

        s.shell->initDrawer(); // once only
        QCOMPARE(s.shell->sidebar(), sidebar);
    }

    void sidebarEntryWithoutActionIsStillAnnounced()
    {
        SidebarWidget sidebar;
        int runs = 0;
        sidebar.addItem(QStringLiteral("学习"), [&runs] { ++runs; });
        // An entry with an empty action is allowed: clicking it runs nothing but still emits
        // itemActivated with its row.
        sidebar.addItem(QStringLiteral("空"), {});
        QSignalSpy activated(&sidebar, &SidebarWidget::itemActivated);
        sidebar.onItemClicked(sidebar.list()->item(1));
        sidebar.onItemClicked(sidebar.list()->item(0));
        QCOMPARE(runs, 1);
        QCOMPARE(activated.size(), 2);
        QCOMPARE(activated.at(0).first().toInt(), 1);
        // Each sidebar row has a fixed height of 40.
        QCOMPARE(sidebar.list()->item(0)->sizeHint().height(), 40);
    }

    void menuIconFollowsTheTheme()
    {
        ThemeManager *theme = ThemeManager::instance();
        theme->setTheme(ThemeMode::Light);
        Shell s;
        // The toggle's icon is redrawn on each theme change, and the sampled pixel gives that
        // theme's glyph colour.
        QCOMPARE(iconColour(s.shell->drawerToggle()->icon()), QColor("#5C5C5C"));
        theme->setTheme(ThemeMode::Dark);
        QCOMPARE(iconColour(s.shell->drawerToggle()->icon()), QColor("#B4B4B4"));
        // The theme manager is one shared instance, so Light is set again to leave later tests as
        // they started.
        theme->setTheme(ThemeMode::Light);
        QCOMPARE(iconColour(s.shell->drawerToggle()->icon()), QColor("#5C5C5C"));
        // At ratio 2.0 the 18×18 logical glyph becomes 36×36 device pixels.
        const QPixmap sharp = glyphPixmap(ShellGlyph::Menu, glyphColour(true), 2.0);
        QCOMPARE(sharp.size(), QSize(36, 36));
        QCOMPARE(sharp.deviceIndependentSize(), QSizeF(18, 18));
    }

    void doubleClickOnTheTitleBarMaximisesAndRestores()
    {
        Shell s;
        QVERIFY(s.show());
        const QRect normal = s.shell->geometry();
        // A double-click on the caption maximises the window. Once the state changes, the geometry
        // fills the screen's available area and the maximise button switches to the restore
        // tooltip.
        QTest::mouseDClick(s.window(), Qt::LeftButton, {}, titleSpot(s.shell.operator*()));
        QTRY_VERIFY(s.shell->isMaximized());
        QTRY_COMPARE(s.shell->geometry(), s.shell->screen()->availableGeometry());
        QCOMPARE(s.shell->findChild<QPushButton *>("panelcraft_maxBtn")->toolTip(), QStringLiteral("还原"));

        QTest::mouseDClick(s.window(), Qt::LeftButton, {}, titleSpot(s.shell.operator*()));
        QTRY_VERIFY(!s.shell->isMaximized());
        // Restoring returns exactly to the geometry before maximising.
        QTRY_COMPARE(s.shell->geometry(), normal);
    }

    void doubleClickOnATitleBarButtonDoesNotMaximise()
    {
        Shell s;
        auto *button = new QPushButton(QStringLiteral("+"));
        s.shell->titleBar()->insertWidget(button);
        QVERIFY(s.show());
        QSignalSpy clicked(button, &QPushButton::clicked);
        QTest::mouseDClick(s.window(), Qt::LeftButton, {}, centreIn(s.shell.get(), button));
        // A short wait lets any delayed maximise take effect before checking that none happened.
        QTest::qWait(20);
        QVERIFY(!s.shell->isMaximized());
        // A double-click can register as one or more clicks, so only "at least one" is checked.
        QVERIFY(clicked.size() >= 1);
    }

    void titleBarButtonsDriveTheWindow()
    {
        Shell s;
        QVERIFY(s.show());
        QTest::mouseClick(s.shell->findChild<QPushButton *>("panelcraft_maxBtn"), Qt::LeftButton);
        QTRY_VERIFY(s.shell->isMaximized());
        QTest::mouseClick(s.shell->findChild<QPushButton *>("panelcraft_maxBtn"), Qt::LeftButton);
        QTRY_VERIFY(!s.shell->isMaximized());
        QTest::mouseClick(s.shell->findChild<QPushButton *>("panelcraft_closeBtn"), Qt::LeftButton);
        // The close button hides the window; the fixture still holds the object.
        QVERIFY(!s.shell->isVisible());
    }

    void draggingTheTitleBarMovesTheWindow()
    {
        Shell s;
        QVERIFY(s.show());
        const QPoint before = s.shell->pos();
        const QPoint grip = titleSpot(*s.shell);
        // The target is fixed in global coordinates before the drag, because window coordinates
        // shift as the window moves.
        const QPoint target = s.window()->mapToGlobal(grip + QPoint(40, 30));
        QTest::mousePress(s.window(), Qt::LeftButton, {}, grip);
        QTest::mouseMove(s.window(), grip + QPoint(40, 30));
        // The window moved under the cursor: release where the cursor is.
        QTest::mouseRelease(s.window(), Qt::LeftButton, {}, s.window()->mapFromGlobal(target));
        // The window ends up shifted by exactly the mouse delta, without being maximised.
        QTRY_COMPARE(s.shell->pos(), before + QPoint(40, 30));
        QVERIFY(!s.shell->isMaximized());
    }

    void draggingTheBorderResizesTheWindow()
    {
        Shell s;
        QVERIFY(s.show());
        const QRect before = s.shell->geometry();
        // A point 3 px in from the bottom-right corner is inside both border bands, so hovering it
        // sets a diagonal override cursor.
        const QPoint corner(before.width() - 3, before.height() - 3);
        QTest::mouseMove(s.window(), corner);
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::SizeFDiagCursor);

        QTest::mousePress(s.window(), Qt::LeftButton, {}, corner);
        QTest::mouseMove(s.window(), corner + QPoint(50, 40));
        QTest::mouseRelease(s.window(), Qt::LeftButton, {}, corner + QPoint(50, 40));
        // A bottom-right drag keeps the top-left and adds the delta to the size: 700×500 becomes
        // 750×540.
        QTRY_COMPARE(s.shell->geometry(), QRect(before.topLeft(), before.size() + QSize(50, 40)));

        // The left edge stops at the minimum width; the right edge stays.
        const QRect wide = s.shell->geometry();
        // A point 2 px from the left edge, halfway down, is in the left band only, shown with a
        // horizontal cursor.
        const QPoint leftEdge(2, wide.height() / 2);
        QTest::mouseMove(s.window(), leftEdge);
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::SizeHorCursor);
        QTest::mousePress(s.window(), Qt::LeftButton, {}, leftEdge);
        const QPoint target = s.window()->mapToGlobal(leftEdge + QPoint(600, 0));
        QTest::mouseMove(s.window(), leftEdge + QPoint(600, 0));
        QTest::mouseRelease(s.window(), Qt::LeftButton, {}, s.window()->mapFromGlobal(target));
        // Dragging the left edge 600 px right from 750 wide would leave 150, so it stops at the
        // 500 px minimum; the left edge moves only 250 while the right edge stays.
        QTRY_COMPARE(s.shell->width(), 500);
        QCOMPARE(s.shell->geometry().right(), wide.right());

        QTest::mouseMove(s.window(), QPoint(250, 200));
        // Moving back into the client area removes the override cursor.
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    void maximisedWindowHasNoResizeBorder()
    {
        Shell s;
        QVERIFY(s.show());
        s.shell->showMaximized();
        QTRY_VERIFY(s.shell->isMaximized());
        const QRect full = s.shell->screen()->availableGeometry();
        QTRY_COMPARE(s.shell->geometry(), full);
        // Maximised, the same corner band sets no cursor, and a drag there leaves the geometry
        // unchanged.
        const QPoint corner(full.width() - 3, full.height() - 3);
        QTest::mouseMove(s.window(), corner);
        QVERIFY(!QGuiApplication::overrideCursor());
        QTest::mousePress(s.window(), Qt::LeftButton, {}, corner);
        QTest::mouseMove(s.window(), corner - QPoint(100, 100));
        QTest::mouseRelease(s.window(), Qt::LeftButton, {}, corner - QPoint(100, 100));
        QCOMPARE(s.shell->geometry(), full);
    }
};

QTEST_MAIN(TestAppShell)
#include "tst_appshell.moc"
