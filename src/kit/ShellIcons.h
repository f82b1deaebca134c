#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace Panelcraft {

// The shell's line icons, drawn as vectors so they are crisp at any scale
// and take their colour from the theme.
enum class ShellGlyph {
    Menu,     // the drawer toggle's three lines, 18 × 18
    Minimize, // the title bar's buttons, 12 × 12
    Maximize,
    Restore,
    Close,
};

QSize glyphSize(ShellGlyph glyph);
QPixmap glyphPixmap(ShellGlyph glyph, const QColor &colour, qreal devicePixelRatio);
// The glyph at 1× and 2×.
QIcon glyphIcon(ShellGlyph glyph, const QColor &colour);

// The glyph colour of the light or dark theme (the secondary text colour).
QColor glyphColour(bool dark);
// The drawer toggle's icon for the light or dark theme.
QIcon menuIcon(bool dark);

} // namespace Panelcraft
