#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

class QApplication;

namespace Panelcraft {

// Themes the whole application with one style sheet: the kit's templates and
// the application's own sheets, concatenated, with every "@token" replaced by
// the design token's value for the current mode, installed on the
// application. One instance per process.
class ThemeManager : public QObject {
    Q_OBJECT
public:
    enum class ThemeMode { Light = 0, Dark = 1 };
    Q_ENUM(ThemeMode)

    static ThemeManager *instance();

    // Binds the manager to the application: the kit's resources, the Fusion
    // style and the UI font families. Applies no style sheet yet. From then
    // on drop-down lists draw their entries with a styled delegate, so the
    // style sheet sizes and colours them.
    void install(QApplication *application);
    // Adds a sheet (resource or file path) after the kit's own; an equal
    // path is added once. Takes effect at the next setTheme().
    void addStyleSheet(const QString &path);
    // Stores the mode, installs the sheet built for it and emits
    // themeChanged(), on every call.
    void setTheme(ThemeMode mode);
    ThemeMode theme() const { return m_mode; }

    // The kit's templates, then the added sheets, in load order.
    QStringList styleSheetFiles() const;

    // The value of one token ("accent" or "@accent") for the light or dark
    // theme; empty for an unknown name.
    static QString token(const QString &name, bool dark);
    // Replaces every "@name" placeholder with its token value, longest names
    // first; unknown placeholders stay as they are.
    static QString substitute(const QString &text, bool dark);
    // The UI font families, in order of preference.
    static QStringList fontFamilies();

signals:
    void themeChanged(Panelcraft::ThemeManager::ThemeMode mode);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ThemeManager() = default;
    void apply();
    QString combinedTemplates() const;

    ThemeMode m_mode = ThemeMode::Light;
    QPointer<QApplication> m_application;
    QStringList m_extraStyleSheets;
};

using ThemeMode = ThemeManager::ThemeMode;

} // namespace Panelcraft
