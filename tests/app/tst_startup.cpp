/*
 * Tests the start-up helpers and two full runs of the application. The helpers cover parsing of
 * the data-directory option, mapping a stored theme string to a theme mode, installing Qt's
 * Chinese translations, fitting a window to its screen, and the application style sheet and icon.
 * The two runBrushwise tests queue a zero-delay timer before the call, so that once the run starts
 * processing events the timer closes the windows and the run returns its exit code. The log file
 * written under the data directory is then read back to check the start and exit lines. The last
 * two tests build an AppContext directly to check that pinyin tables are read only on first use
 * and that a failed table load is logged.
 */
#include "app/AppLogger.h"
#include "app/PinyinTable.h"
#include "app/WordPinyin.h"
#include "app/context/AppContext.h"
#include "app/startup/Startup.h"
#include "kit/AppIcon.h"
#include "kit/ThemeManager.h"

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace bw;

namespace {

// An unopened log gives an empty list. Empty lines, including the one after the final newline, are
// dropped, so the count equals the number of entries.
QStringList logLines(const QString &dataDir)
{
    QFile file(dataDir + "/logs/brushwise.log");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// section with only a start index returns every field from the second one on, so the timestamp is
// cut off but the level stays: "<timestamp> ERROR text" becomes "ERROR text".
QString messageOf(const QString &line)
{
    // "<timestamp> <LEVEL> <message>"
    return line.section(QLatin1Char(' '), 1);
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    // The rows pin down how dataDirOverride scans the list. The first element is the program name
    // and is never taken as the option. Only an exact, case-sensitive --data-dir followed by a
    // value counts, the first occurrence wins, and the value comes back without any path
    // normalising.
    void dataDirOption_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << QStringList{"brushwise"} << QString();
        QTest::newRow("given") << QStringList{"brushwise", "--data-dir", "/tmp/d"} << QStringLiteral("/tmp/d");
        QTest::newRow("first wins") << QStringList{"brushwise", "a", "--data-dir", "b", "--data-dir", "c"}
                                    << QStringLiteral("b");
        QTest::newRow("trailing, no value") << QStringList{"brushwise", "--data-dir"} << QString();
        QTest::newRow("misspelt") << QStringList{"brushwise", "--datadir", "x"} << QString();
        QTest::newRow("case matters") << QStringList{"brushwise", "--DATA-DIR", "x"} << QString();
        QTest::newRow("program name ignored") << QStringList{"--data-dir", "x"} << QString();
        QTest::newRow("relative kept verbatim") << QStringList{"b", "--data-dir", "./rel/../d"}
                                                << QStringLiteral("./rel/../d");
    }
    void dataDirOption()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        QCOMPARE(dataDirOverride(arguments), expected);
    }

    // Only the exact lower-case string dark selects the dark mode; capitals, padding and empty
    // text all fall back to light.
    void storedTheme_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<Panelcraft::ThemeMode>("mode");
        QTest::newRow("dark") << "dark" << Panelcraft::ThemeMode::Dark;
        QTest::newRow("light") << "light" << Panelcraft::ThemeMode::Light;
        QTest::newRow("capital D") << "Dark" << Panelcraft::ThemeMode::Light;
        QTest::newRow("padded") << " dark" << Panelcraft::ThemeMode::Light;
        QTest::newRow("empty") << "" << Panelcraft::ThemeMode::Light;
    }
    void storedTheme()
    {
        QFETCH(QString, stored);
        QFETCH(Panelcraft::ThemeMode, mode);
        QCOMPARE(themeFromSetting(stored), mode);
    }

    void qtDialogsSpeakChinese()
    {
        // The cast relies on QTEST_MAIN creating a QApplication for this test, since
        // installQtTranslations takes a QApplication reference.
        auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
        QVERIFY(installQtTranslations(*app));
        // Translating a standard Qt string in the QPlatformTheme context shows the translations
        // are actually in effect, not just that the install call returned true.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    }

    void windowFitsItsScreen_data()
    {
        QTest::addColumn<QSize>("wanted");
        QTest::newRow("larger than the screen") << QSize(5000, 4000);
        QTest::newRow("smaller") << QSize(300, 200);
    }
    // boundedTo takes the smaller width and the smaller height separately, so a 5000 by 4000
    // request on a 1920 by 1040 area ends at 1920 by 1040, while 300 by 200 stays as it is. The
    // window must also lie inside the area and be centred across it within one pixel, allowing for
    // halving odd sizes.
    void windowFitsItsScreen()
    {
        QFETCH(QSize, wanted);
        QWidget window;
        window.resize(wanted);
        fitToScreen(window);
        const QRect available = window.screen()->availableGeometry();
        QCOMPARE(window.size(), wanted.boundedTo(available.size()));
        QVERIFY(available.contains(window.geometry()));
        QVERIFY(qAbs(window.geometry().center().x() - available.center().x()) <= 1);
    }

    void appSheetUsesOnlyKnownTokens()
    {
        // The raw sheet must contain the app title rule, and after the kit substitutes its tokens
        // no '@' may remain, which means every token the sheet uses is one the kit defines.
        QFile file(kAppStyleSheet);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(text.contains(QStringLiteral("QLabel[role=\"appTitle\"]")));
        QVERIFY(!Panelcraft::ThemeManager::substitute(text, true).contains(QLatin1Char('@')));
    }

    void iconIsRenderedCentredAt512()
    {
        // The default source is drawn on a 512 by 512 canvas with an opaque centre pixel. A path
        // that does not exist still gives a 512 canvas, transparent at the centre.
        const QImage icon = renderAppIcon();
        QCOMPARE(icon.size(), QSize(512, 512));
        QVERIFY(qAlpha(icon.pixel(256, 256)) > 0);

        const QImage missing = renderAppIcon(QStringLiteral(":/no/such/icon.png"));
        QCOMPARE(missing.size(), QSize(512, 512));
        QCOMPARE(qAlpha(missing.pixel(256, 256)), 0);

        // A null image clears the stored icon, so appIcon then reports null.
        Panelcraft::setAppIcon(QImage());
        QVERIFY(Panelcraft::appIcon().isNull());
        Panelcraft::setAppIcon(icon);
        const QIcon stored = Panelcraft::appIcon();
        QVERIFY(!stored.isNull());
        // Full size on request; the window system is offered the sizes it shows.
        QCOMPARE(stored.pixmap(QSize(512, 512)).toImage().pixel(256, 256), icon.pixel(256, 256));
        QCOMPARE(stored.pixmap(QSize(64, 64)).size(), QSize(64, 64));
        QVERIFY(!stored.availableSizes().isEmpty());
        // No offered size is wider than 128, so the full 512 image is produced only when asked
        // for.
        for (const QSize &offered : stored.availableSizes())
            QVERIFY(offered.width() <= 128);
    }

    // The 400 by 100 red image keeps its 4:1 ratio when scaled into the square, so it fills a band
    // about a quarter of the height around the middle. The top and bottom rows stay transparent,
    // and the centre is fully opaque.
    void wideSourceIsLetterboxed()
    {
        QTemporaryDir dir;
        QImage wide(400, 100, QImage::Format_ARGB32);
        wide.fill(Qt::red);
        QVERIFY(wide.save(dir.filePath("wide.png")));
        const QImage icon = renderAppIcon(dir.filePath("wide.png"));
        QCOMPARE(qAlpha(icon.pixel(256, 10)), 0);     // above the scaled image
        QCOMPARE(qAlpha(icon.pixel(256, 256)), 255);  // inside it
        QCOMPARE(qAlpha(icon.pixel(256, 500)), 0);    // below it
    }

    void runLogsStartAndExit()
    {
        QTemporaryDir dir;
        const QString dataDir = dir.filePath("fresh/data");
        // The zero-delay timer fires only once runBrushwise starts processing events. The lambda
        // finds the main window by object name among all top-level widgets, checks its title and
        // closes every window so the run can end. A failed QVERIFY here only returns from the
        // lambda.
        QTimer::singleShot(0, qApp, [] {
            // Combo boxes keep their popups as windows of their own.
            QWidget *window = nullptr;
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (w->objectName() == QLatin1String("mainWindow"))
                    window = w;
            }
            QVERIFY(window);
            QCOMPARE(window->windowTitle(), QStringLiteral("墨笺学伴"));
            QApplication::closeAllWindows();
        });
        // The data directory is two levels that do not exist yet, so the run must create them
        // before it can write its log.
        const int code = runBrushwise(*qApp, {"brushwise", "--data-dir", dataDir});
        QCOMPARE(code, 0);
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("墨笺学伴"));
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Velmora"));
        QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("1.0.0"));
        QVERIFY(!QGuiApplication::windowIcon().isNull());

        const QStringList lines = logLines(dataDir);
        // Exactly two entries are expected, one at start naming the data directory and one at exit
        // with the code. The first must begin with a date and time down to the second, followed by
        // the level.
        QCOMPARE(lines.size(), 2);
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d INFO "))
                    .match(lines.first()).hasMatch());
        QCOMPARE(messageOf(lines.first()), QStringLiteral("INFO 应用启动，数据目录：%1").arg(dataDir));
        QCOMPARE(messageOf(lines.last()), QStringLiteral("INFO 应用退出，code=0"));

        // The kit's sheets and the application's, in the light theme.
        const QString sheet = qApp->styleSheet();
        // In the combined sheet the kit's title bar rules come before the application's rules, so
        // where both match with equal specificity the later application rules take effect.
        QVERIFY(sheet.indexOf(QStringLiteral("#panelcraft_titleBar"))
                < sheet.indexOf(QStringLiteral("QLabel[role=\"appTitle\"]")));
        QVERIFY(sheet.contains(QStringLiteral("background: #F3F3F3;")));
    }

    void storedDarkThemeIsApplied()
    {
        QTemporaryDir dir;
        QFile settings(dir.filePath("settings.json"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        // Only the theme key is given, so every other setting keeps its default.
        settings.write(R"({"theme": "dark"})");
        settings.close();
        // Here the timer only closes every window, so runBrushwise returns as soon as its window
        // is up.
        QTimer::singleShot(0, qApp, [] { QApplication::closeAllWindows(); });
        QCOMPARE(runBrushwise(*qApp, {"brushwise", "--data-dir", dir.path()}), 0);
        QCOMPARE(Panelcraft::ThemeManager::instance()->theme(), Panelcraft::ThemeMode::Dark);
        QVERIFY(qApp->styleSheet().contains(QStringLiteral("background: #252526;")));
        // runBrushwise has now run twice in this process, yet the application sheet is listed with
        // the ThemeManager only once, so repeated runs do not register duplicates.
        QCOMPARE(Panelcraft::ThemeManager::instance()->styleSheetFiles().count(kAppStyleSheet), 1);
    }

    void contextReadsPinyinOnFirstUse()
    {
        QTemporaryDir dir;
        std::unique_ptr<AppContext> context = AppContext::create(dir.path());
        // nothing read at start-up
        QVERIFY(!context->pinyin->isLoaded());
        QVERIFY(!context->wordPinyin->isLoaded());
        // Asking the word reader for a word loads the word table, and the character table reports
        // loaded after its own first lookup.
        QCOMPARE(context->wordPinyin->readings(QStringLiteral("长城")),
                 QStringList({"cháng", "chéng"}));
        QVERIFY(context->wordPinyin->isLoaded());
        QCOMPARE(context->pinyin->pinyin(QChar(u'春')), QStringLiteral("chūn"));
        QVERIFY(context->pinyin->isLoaded());
    }

    void missingPinyinTableIsLogged()
    {
        QTemporaryDir dir;
        std::unique_ptr<AppContext> context = AppContext::create(dir.path());
        // The character table is swapped for one on a resource that does not exist, so
        // loadPinyinTable fails. logStartup has already written the start line, making the error
        // the second of two entries.
        context->pinyin = std::make_unique<PinyinTable>(QStringLiteral(":/pinyin/missing.tsv"));
        logStartup(*context);
        loadPinyinTable(*context);
        QVERIFY(!context->pinyin->isLoaded());
        const QStringList lines = logLines(dir.path());
        QCOMPARE(lines.size(), 2);
        QCOMPARE(messageOf(lines[1]), QStringLiteral("ERROR 拼音表加载失败"));
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
