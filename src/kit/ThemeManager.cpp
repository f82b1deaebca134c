/*
 * Builds one application-wide style sheet and installs it, and converts every drop-down list's
 * built-in item delegate. install() stores the application, registers the kit's resources, sets
 * the Fusion style and the font families, and puts an event filter on the application. setTheme()
 * stores the mode and calls apply(), which reads the sheets from styleSheetFiles() in order, joins
 * them and hands the text to substitute() before setting it on the application. fontFamilies()
 * reads the same design-token table as substitute() does. No sheet is applied until setTheme()
 * runs after install().
 */
#include "kit/ThemeManager.h"

#include "kit/DesignTokens.h"

#include <QApplication>
#include <QComboBox>
#include <QStyledItemDelegate>
#include <QFile>
#include <QFont>
#include <QStyleFactory>

// Resource initialisers live in the global namespace.
static void initPanelcraftResources()
{
    Q_INIT_RESOURCE(panelcraft);
}

namespace Panelcraft {

namespace {

// These come first in styleSheetFiles(), so sheets added through addStyleSheet() follow them in
// the combined text.
const QStringList kKitStyleSheets = {
    QStringLiteral(":/panelcraft/styles/base.qss"),
    QStringLiteral(":/panelcraft/styles/components.qss"),
};

// Used only when the "font.ui" token yields no usable family, for example when the token is
// unknown: its empty value splits into one empty part, which is skipped.
const QStringList kFallbackFamilies = {
    QStringLiteral("Segoe UI Variable Text"), QStringLiteral("Segoe UI"),
    QStringLiteral("Microsoft YaHei UI"),     QStringLiteral("Microsoft YaHei"),
    QStringLiteral("PingFang SC"),            QStringLiteral("Noto Sans CJK SC"),
};

// Matches by class name, so only these two delegate types are replaced; any other delegate,
// including a QStyledItemDelegate installed here on an earlier polish, is kept.
bool usesBuiltInDelegate(const QComboBox *combo)
{
    const QByteArray name = combo->itemDelegate()->metaObject()->className();
    return name == "QComboBoxDelegate" || name == "QComboMenuDelegate";
}

} // namespace

// The lambda runs once, on first call, so the meta type is registered before any themeChanged()
// connection is made.
ThemeManager *ThemeManager::instance()
{
    // Never deleted: widgets may still ask for tokens while the process exits.
    static ThemeManager *const manager = [] {
        qRegisterMetaType<ThemeMode>("Panelcraft::ThemeManager::ThemeMode");
        return new ThemeManager;
    }();
    return manager;
}

void ThemeManager::install(QApplication *application)
{
    // Resources are registered even for a null application, so the kit's sheets and files can
    // still be read.
    initPanelcraftResources();
    m_application = application;
    if (!application)
        return;
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QFont font = QApplication::font();
    font.setFamilies(fontFamilies());
    QApplication::setFont(font);
    // A filter on the application sees events for every object, which is how each combo box's
    // Polish event reaches eventFilter().
    application->installEventFilter(this);
}

bool ThemeManager::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Polish) {
        // The combo box's own delegates ignore the style sheet's item rules;
        // a delegate set by the program is left alone.
        auto *combo = qobject_cast<QComboBox *>(watched);
        if (combo && usesBuiltInDelegate(combo))
            combo->setItemDelegate(new QStyledItemDelegate(combo));
    }
    // The event is never consumed, so polishing continues as usual after the delegate swap.
    return QObject::eventFilter(watched, event);
}

void ThemeManager::addStyleSheet(const QString &path)
{
    // Paths are compared as strings, so two different spellings of the same file both load.
    if (!m_extraStyleSheets.contains(path))
        m_extraStyleSheets.append(path);
}

void ThemeManager::setTheme(ThemeMode mode)
{
    m_mode = mode;
    apply();
    emit themeChanged(mode);
}

QStringList ThemeManager::styleSheetFiles() const
{
    return kKitStyleSheets + m_extraStyleSheets;
}

void ThemeManager::apply()
{
    if (!m_application)
        return;
    // The sheets are re-read from their files on every apply, so the light and dark sheets always
    // come from the same source text.
    m_application->setStyleSheet(substitute(combinedTemplates(), m_mode == ThemeMode::Dark));
}

QString ThemeManager::combinedTemplates() const
{
    QString combined;
    for (const QString &path : styleSheetFiles()) {
        QFile file(path);
        // A sheet that cannot be opened is skipped with a warning, and the rest are still applied.
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            qWarning().noquote() << "[panelcraft] style sheet not found:" << path;
            continue;
        }
        combined += QString::fromUtf8(file.readAll());
        // The separating newline keeps the last line of one file from running into the first line
        // of the next.
        combined += QLatin1Char('\n');
    }
    return combined;
}

QString ThemeManager::token(const QString &name, bool dark)
{
    QStringView key(name);
    // The leading "@" is dropped, so "@accent" and "accent" find the same entry.
    if (key.startsWith(QLatin1Char('@')))
        key = key.mid(1);
    const DesignToken *entry = DesignTokens::find(key);
    if (!entry)
        return {};
    return QString::fromLatin1(dark ? entry->dark : entry->light);
}

QString ThemeManager::substitute(const QString &text, bool dark)
{
    QString result = text;
    // Longest names first keep a short name from eating the prefix of a longer one: with "accent"
    // and "accent.hover", replacing "@accent" first would turn "@accent.hover" into
    // "<value>.hover".
    for (const QString &name : DesignTokens::namesLongestFirst()) {
        const QString placeholder = QLatin1Char('@') + name;
        if (result.contains(placeholder))
            result.replace(placeholder, token(name, dark));
    }
    return result;
}

QStringList ThemeManager::fontFamilies()
{
    QStringList families;
    // Always reads the light value of "font.ui", whatever mode is set.
    const QStringList parts = token(QStringLiteral("font.ui"), false).split(QLatin1Char(','));
    for (QString part : parts) {
        part = part.trimmed();
        // Each part is trimmed and unquoted: "\"Segoe UI\", sans-serif" gives "Segoe UI", and the
        // generic "sans-serif" is dropped.
        if (part.size() > 1 && part.startsWith(QLatin1Char('"')) && part.endsWith(QLatin1Char('"')))
            part = part.mid(1, part.size() - 2);
        if (part.isEmpty() || part == QLatin1String("sans-serif"))
            continue;
        families.append(part);
    }
    return families.isEmpty() ? kFallbackFamilies : families;
}

} // namespace Panelcraft
