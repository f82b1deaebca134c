#pragma once

#include "kit/ThemeManager.h"

#include <QImage>
#include <QString>
#include <QStringList>

class QApplication;
class QWidget;

namespace bw {

struct AppContext;

inline const QString kAppIconResource = QStringLiteral(":/brand/app_icon_source.png");
inline const QString kAppStyleSheet = QStringLiteral(":/styles/app.qss");

// Organisation "Velmora", application "墨笺学伴", version "1.0.0".
void setApplicationIdentity();

// The value after the first "--data-dir" (argument 0 is never examined), or
// empty when there is none.
QString dataDirOverride(const QStringList &arguments);

// Binds the kit's theme manager to the application and registers the
// application's own sheet; nothing is applied until a theme is chosen.
void installTheme(QApplication &app);

// Qt's own texts (file dialogs, standard buttons, context menus) in
// Simplified Chinese; false when the translation is not installed.
bool installQtTranslations(QApplication &app);

// Dark only for the stored value "dark" exactly; anything else is light.
Panelcraft::ThemeMode themeFromSetting(const QString &stored);

// The 512 × 512 application icon: the source image scaled to fit and centred,
// fully transparent when the source cannot be loaded.
QImage renderAppIcon(const QString &source = kAppIconResource);

// Renders the icon and makes it the application's and the window's icon.
void installAppIcon(QWidget *window);

// The start line.
void logStartup(AppContext &context);
// Reads the character pinyin table, which start-up leaves until the window
// is drawn; a table that cannot be read is logged.
void loadPinyinTable(AppContext &context);

// Shrinks the window to its screen's free area where it is larger, and
// centres it there.
void fitToScreen(QWidget &window);

// Everything after the application object exists: identity, icon, context,
// window, event loop, exit line. Returns the event loop's exit code.
int runBrushwise(QApplication &app);
int runBrushwise(QApplication &app, const QStringList &arguments);

} // namespace bw
