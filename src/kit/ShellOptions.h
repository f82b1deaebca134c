#pragma once

#include <QSize>

namespace Panelcraft {

// How an AppShell is built.
struct ShellOptions {
    QSize minimumSize{800, 600};
    QSize initialSize{1366, 768};
    int drawerWidth = 260;
    // Whether the title bar offers the button that opens the drawer.
    bool showDrawerToggle = false;
    // Whether every titled page becomes a sidebar entry by itself.
    bool pagesInSidebar = false;
};

} // namespace Panelcraft
