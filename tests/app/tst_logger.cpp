/*
 * Tests for AppLogger and resolveDataDir. A logger built on a temporary folder creates logs under
 * it; the tests read the file back to check each line's timestamp and level, that a multi-line
 * message yields continuation lines without a timestamp, and that no byte order mark is written.
 * They also check that lines are dropped once the logs folder is gone, and that the default data
 * folder includes the application identity and exists.
 */
#include "app/AppLogger.h"
#include "app/DataFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace bw;

namespace {
// Drops one trailing newline so the split gives no empty last element; an unreadable file gives an
// empty list.
QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}
} // namespace

class TestLogger : public QObject {
    Q_OBJECT
private slots:
    void linesHaveTimestampLevelAndMessage()
    {
        QTemporaryDir dir;
        AppLogger logger(dir.path());
        QCOMPARE(logger.filePath(), QDir(dir.path()).filePath("logs/brushwise.log"));
        // Constructing the logger already creates the logs folder.
        QVERIFY(QDir(dir.path() + "/logs").exists());

        logger.info(QStringLiteral("应用启动"));
        logger.error(QStringLiteral("第一行\n第二行"));
        const QStringList lines = readLines(logger.filePath());
        // Two calls give three lines because the embedded newline in the error message starts a
        // continuation line.
        QCOMPARE(lines.size(), 3);
        // Date, a T, the time to seconds, then one space before the level.
        const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2} "));
        QVERIFY2(stamp.match(lines[0]).hasMatch(), qPrintable(lines[0]));
        QVERIFY(lines[0].endsWith(QStringLiteral(" INFO 应用启动")));
        QVERIFY(stamp.match(lines[1]).hasMatch());
        QVERIFY(lines[1].endsWith(QStringLiteral(" ERROR 第一行")));
        QCOMPARE(lines[2], QStringLiteral("第二行")); // continuation line has no timestamp

        QFile raw(logger.filePath());
        QVERIFY(raw.open(QIODevice::ReadOnly));
        // The file must not begin with a UTF-8 byte order mark.
        QVERIFY(!raw.readAll().startsWith("\xEF\xBB\xBF"));
    }

    void missingFolderDropsLinesSilently()
    {
        QTemporaryDir dir;
        AppLogger logger(dir.path());
        logger.info(QStringLiteral("before"));
        QVERIFY(QDir(dir.path() + "/logs").removeRecursively());
        // Logging after the folder is removed creates neither the folder nor the file.
        logger.info(QStringLiteral("after"));
        QVERIFY(!QFile::exists(logger.filePath()));
    }

    void defaultDataFolderEndsInBrushwiseAndExists()
    {
        // resolveDataDir builds its path from the organization and application names, so both are
        // set before the call.
        QCoreApplication::setOrganizationName(QStringLiteral("Velmora"));
        QCoreApplication::setApplicationName(QStringLiteral("墨笺学伴"));
        const QString folder = resolveDataDir();
        QVERIFY(folder.endsWith(QStringLiteral("/Brushwise")));
        QVERIFY(folder.contains(QStringLiteral("Velmora/墨笺学伴")));
        QVERIFY(QDir(folder).exists());
    }
};

QTEST_GUILESS_MAIN(TestLogger)
#include "tst_logger.moc"
