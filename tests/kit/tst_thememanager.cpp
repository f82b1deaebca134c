// Design tokens, placeholder substitution and the style sheet the theme
// manager installs on the application. The manager is one per process, so the
// functions below run in order: before install, installed, then a missing
// sheet added for good.

#include "kit/DesignTokens.h"
#include "kit/ThemeManager.h"

#include <QApplication>
#include <QComboBox>
#include <QItemDelegate>
#include <QFile>
#include <QImage>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>

using namespace Panelcraft;

namespace {

// Reads a whole resource as UTF-8 text and returns an empty string when it cannot be opened, so
// callers treat an empty result as a missing file.
QString readResource(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll());
}

// "@" followed by something that looks like a token name.
const QRegularExpression kPlaceholder(QStringLiteral("@[A-Za-z][A-Za-z.\\-]*"));

} // namespace

class TestThemeManager : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Fetches the instance on every call instead of caching it; every slot works on the same
    // object.
    ThemeManager *manager() { return ThemeManager::instance(); }

private slots:
    // Checks 28 entries, and that their names are unique because the set size equals the list
    // size. In the longest-first list a dotted name comes before its shorter prefix, so
    // "border.strong" comes before "border". A replacement pass that walks this list meets
    // "@border.strong" before "@border" can claim its first part.
    void tableHasTheTokens()
    {
        QCOMPARE(DesignTokens::all().size(), 28);
        QSet<QString> names;
        for (const DesignToken &token : DesignTokens::all())
            names.insert(QLatin1String(token.name));
        QCOMPARE(names.size(), 28);
        const QStringList ordered = DesignTokens::namesLongestFirst();
        QCOMPARE(ordered.size(), 28);
        QVERIFY(ordered.indexOf("border.strong") < ordered.indexOf("border"));
        QVERIFY(ordered.indexOf("accent.pressed") < ordered.indexOf("accent"));
    }

    // token() accepts a name with or without one leading "@", so "@@accent" gives an empty string.
    // Unknown names and names in the wrong case also give an empty string. The bool picks the
    // mode: accent is #2A79C9 in light and #4A90D9 in dark. Values are not only colours, as the
    // rgba and px rows show.
    void tokenValues_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("value");
        QTest::newRow("light accent") << "accent" << false << "#2A79C9";
        QTest::newRow("dark accent, with @") << "@accent" << true << "#4A90D9";
        QTest::newRow("secondary text light") << "text.secondary" << false << "#5C5C5C";
        QTest::newRow("secondary text dark") << "text.secondary" << true << "#B4B4B4";
        QTest::newRow("inverted tooltip") << "tip.bg" << false << "#3B3B3B";
        QTest::newRow("overlay dark") << "overlay" << true << "rgba(0, 0, 0, 90)";
        QTest::newRow("radius") << "radius.pill" << true << "10px";
        QTest::newRow("unknown") << "accent.foo" << false << "";
        QTest::newRow("only one @ removed") << "@@accent" << false << "";
        QTest::newRow("case matters") << "Accent" << false << "";
    }
    void tokenValues()
    {
        QFETCH(QString, name);
        QFETCH(bool, dark);
        QFETCH(QString, value);
        QCOMPARE(ThemeManager::token(name, dark), value);
    }

    // Unlike token(), substitute() leaves an unknown or wrong-case placeholder in the text rather
    // than blanking it. In the second row the prefix comes first: in dark mode "@border
    // @border.strong" must give "#3C3C3C #4A4A4A". A prefix-first pass would have turned the
    // second word into #3C3C3C followed by ".strong". The font row expands to the six families of
    // fontFamilies(), quoted, with sans-serif last.
    void substitution_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("expected");
        QTest::newRow("longer name wins") << "border: 1px solid @border.strong;" << false
                                          << "border: 1px solid #C4C4C4;";
        QTest::newRow("prefix after the longer one") << "@border @border.strong" << true
                                                     << "#3C3C3C #4A4A4A";
        QTest::newRow("all accent forms") << "@accent.hover|@accent.pressed|@accent.subtle|@accent"
                                          << false << "#2368B0|#1D5A9C|#DCE9F7|#2A79C9";
        QTest::newRow("hyphenated name") << "color: @text.on-accent;" << true << "color: #FFFFFF;";
        QTest::newRow("unknown stays") << "color: @nosuch;" << false << "color: @nosuch;";
        QTest::newRow("case-sensitive") << "color: @Accent;" << false << "color: @Accent;";
        QTest::newRow("font list")
            << "font-family: @font.ui;" << false
            << "font-family: \"Segoe UI Variable Text\", \"Segoe UI\", \"Microsoft YaHei UI\", "
               "\"Microsoft YaHei\", \"PingFang SC\", \"Noto Sans CJK SC\", sans-serif;";
    }
    void substitution()
    {
        QFETCH(QString, text);
        QFETCH(bool, dark);
        QFETCH(QString, expected);
        QCOMPARE(ThemeManager::substitute(text, dark), expected);
    }

    // substitute() leaves unknown placeholders in place, so a misspelt token in either template
    // survives substitution and this pattern finds it. The path and the leftover text are
    // reported. The empty check stops a missing resource from passing with nothing to scan.
    void kitTemplatesUseOnlyKnownTokens()
    {
        for (const QString &path : {QStringLiteral(":/panelcraft/styles/base.qss"),
                                    QStringLiteral(":/panelcraft/styles/components.qss")}) {
            const QString text = readResource(path);
            QVERIFY2(!text.isEmpty(), qPrintable(path));
            for (const bool dark : {false, true}) {
                const QString result = ThemeManager::substitute(text, dark);
                const QRegularExpressionMatch left = kPlaceholder.match(result);
                QVERIFY2(!left.hasMatch(), qPrintable(path + ": " + left.captured()));
            }
        }
    }

    // Each icon needs a side×side image and an @2x image of twice the side: chevron_down is 10×10
    // and 20×20. A missing resource loads as a null image, and its size fails the compare.
    void imagesAreThereAtBothScales()
    {
        for (const auto &[name, side] : {std::pair{"checkbox_check", 18}, {"checkbox_indeterminate", 18}, {"chevron_down", 10}}) {
            const QString base = QStringLiteral(":/panelcraft/icons/%1").arg(QLatin1String(name));
            QCOMPARE(QImage(base + ".png").size(), QSize(side, side));
            QCOMPARE(QImage(base + "@2x.png").size(), QSize(2 * side, 2 * side));
        }
    }

    // A list compare, so the order of the families counts as well as their names.
    void fontFamiliesAreTheSixNamedOnes()
    {
        const QStringList expected{"Segoe UI Variable Text", "Segoe UI", "Microsoft YaHei UI",
                                   "Microsoft YaHei",        "PingFang SC", "Noto Sans CJK SC"};
        QCOMPARE(ThemeManager::fontFamilies(), expected);
    }

    // Creates the instance first, so anything its construction registers is in place before the
    // lookups. The test expects Light as 0, Dark as 1, and the type registered under its fully
    // qualified name.
    void modeIsAnEnumKnownToQt()
    {
        manager();
        const QMetaEnum meta = QMetaEnum::fromType<ThemeMode>();
        QCOMPARE(meta.keyToValue("Dark"), 1);
        QCOMPARE(meta.keyToValue("Light"), 0);
        QVERIFY(QMetaType::fromName("Panelcraft::ThemeManager::ThemeMode").isValid());
    }

    // Before install(), setTheme() still stores the mode and emits themeChanged once with Dark,
    // but no sheet reaches the application. The manager is left in Dark for the next slot.
    void beforeInstallNothingIsApplied()
    {
        QSignalSpy changed(manager(), &ThemeManager::themeChanged);
        manager()->setTheme(ThemeMode::Dark);
        QCOMPARE(manager()->theme(), ThemeMode::Dark);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().first().value<ThemeMode>(), ThemeMode::Dark);
        QVERIFY(qApp->styleSheet().isEmpty());
    }

    // install() applies the fusion style and the application font families. It leaves the sheet
    // empty even though the mode is already Dark; the sheet first appears at the next setTheme().
    void installSetsStyleAndFontOnly()
    {
        manager()->install(qApp);
        QCOMPARE(qApp->style()->name(), QStringLiteral("fusion"));
        QCOMPARE(QApplication::font().families(), ThemeManager::fontFamilies());
        QVERIFY(qApp->styleSheet().isEmpty());
    }

    // A plain combo box is expected to have a QStyledItemDelegate after polishing. A delegate set
    // by the caller must survive polishing unchanged.
    void dropDownsDrawTheirEntriesWithAStyledDelegate()
    {
        QComboBox plain;
        plain.ensurePolished();
        QCOMPARE(plain.itemDelegate()->metaObject()->className(), "QStyledItemDelegate");

        QComboBox own;
        auto *delegate = new QItemDelegate(&own);
        own.setItemDelegate(delegate);
        own.ensurePolished();
        QCOMPARE(own.itemDelegate(), delegate);
    }

    // The Light sheet holds both templates' selectors, and "@border.strong" became #C4C4C4 rather
    // than "#C4C4C4.strong". Going Light, Dark, Light gives a byte-identical sheet, so the result
    // depends only on the mode and not on earlier switches.
    void switchingBackGivesTheSameSheet()
    {
        QSignalSpy changed(manager(), &ThemeManager::themeChanged);
        manager()->setTheme(ThemeMode::Light);
        const QString light = qApp->styleSheet();
        QVERIFY(light.contains("#panelcraft_titleBar"));
        QVERIFY(light.contains("QLabel[role=\"pageTitle\"]"));
        QVERIFY(light.contains("border: 1px solid #C4C4C4;"));
        QVERIFY(!light.contains("#C4C4C4.strong"));

        manager()->setTheme(ThemeMode::Dark);
        const QString dark = qApp->styleSheet();
        QVERIFY(dark != light);
        QVERIFY(dark.contains("background: #252526;"));

        manager()->setTheme(ThemeMode::Light);
        QCOMPARE(qApp->styleSheet().toUtf8(), light.toUtf8());
        manager()->setTheme(ThemeMode::Light); // same mode again: still applied and announced
        // Four emissions: Light, Dark, Light, then Light again; the second carries Dark.
        QCOMPARE(changed.size(), 4);
        QCOMPARE(changed.at(1).first().value<ThemeMode>(), ThemeMode::Dark);
    }

    // Adding the same path twice keeps one entry, placed after the two kit templates. The added
    // file goes through the same substitution: @danger in dark mode becomes #E57368. It is
    // appended last, followed by one more newline than the file itself ends with.
    void addedSheetsLoadAfterTheKitOnce()
    {
        const QString extra = m_dir.filePath("extra.qss");
        QFile file(extra);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("QLabel[role=\"extra\"] { color: @danger; }\n");
        file.close();

        manager()->addStyleSheet(extra);
        manager()->addStyleSheet(extra);
        const QStringList files = manager()->styleSheetFiles();
        QCOMPARE(files, (QStringList{":/panelcraft/styles/base.qss",
                                     ":/panelcraft/styles/components.qss", extra}));
        manager()->setTheme(ThemeMode::Dark);
        const QString sheet = qApp->styleSheet();
        QVERIFY(sheet.endsWith("QLabel[role=\"extra\"] { color: #E57368; }\n\n"));
    }

    // Keeps a missing path in the list for the rest of the process: last.
    void missingSheetWarnsOnceAndTheRestApplies()
    {
        const QString missing = QStringLiteral("/no/such/dir/app.qss");
        manager()->addStyleSheet(missing);
        // An ignoreMessage is used up by one matching warning, and QTest fails if it is never
        // emitted. It is therefore armed again before each setTheme(): the missing path is
        // reported on every application. The kit sheets and extra.qss from the previous slot still
        // load.
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            QTest::ignoreMessage(QtWarningMsg,
                                 "[panelcraft] style sheet not found: /no/such/dir/app.qss");
            manager()->setTheme(mode);
            QVERIFY(qApp->styleSheet().contains("#panelcraft_drawerOverlay"));
            QVERIFY(qApp->styleSheet().contains("QLabel[role=\"extra\"]"));
        }
    }
};

// QTEST_MAIN creates a QApplication, which qApp, styles, fonts and widgets in these slots need.
QTEST_MAIN(TestThemeManager)
#include "tst_thememanager.moc"
