/*
 * Tests for PinyinTable, which maps single UTF-16 characters to one reading from a tab-separated
 * file. The shipped resource is checked for its row count, known readings and an exact line
 * format: no BOM, CRLF only, two comment lines, keys strictly ascending in CJK blocks. Each row
 * rule is tested by writing a small temporary table and looking up one character. Other tests
 * cover a file of only comments and a reload that fails after the file is deleted.
 */
#include "app/PinyinTable.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace bw;

namespace {

// Ignores open and write failures and returns the path either way, so a bad write shows up later
// as a failing load or lookup.
QString writeTable(const QTemporaryDir &dir, const QByteArray &content)
{
    const QString path = dir.filePath("table.tsv");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return path;
}

} // namespace

class TestPinyin : public QObject {
    Q_OBJECT
private slots:
    void shippedTableHasTheTellingRows()
    {
        PinyinTable table(QStringLiteral(":/pinyin/pinyin.tsv"));
        // A table has no data until load() is called.
        QVERIFY(!table.isLoaded());
        QVERIFY(table.load());
        QVERIFY(table.isLoaded());
        QVERIFY(table.size() > 26000);
        // Rows include the file's first entry, the last code unit of the unified block, a
        // compatibility ideograph and characters with more than one reading where the table keeps
        // one.
        const QList<QPair<QString, QString>> rows = {
            {"㐀", "qiū"}, {"春", "chūn"}, {"中", "zhōng"}, {"朝", "cháo"}, {"行", "xíng"},
            {"长", "zhǎng"}, {"乐", "lè"}, {"重", "zhòng"}, {"鿿", "xìng"}, {"礼", "lǐ"},
            {"\uFA18", "lǐ"}, {"的", "de"}, {"了", "le"}};
        for (const auto &[ch, reading] : rows)
            QCOMPARE(table.pinyin(ch.at(0)), reading);
        // Characters not in the table, such as ASCII or full-width punctuation, give an empty
        // string.
        QVERIFY(table.pinyin(QLatin1Char('a')).isEmpty());
        QVERIFY(table.pinyin(QChar(0xFF0C)).isEmpty()); // full-width comma
    }

    void shippedFileFormat()
    {
        QFile file(QStringLiteral(":/pinyin/pinyin.tsv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
        QVERIFY(bytes.endsWith("\r\n"));
        // Equal counts mean every line feed is part of a CRLF pair.
        QCOMPARE(bytes.count("\r\n"), bytes.count('\n'));
        const QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.at(0), QStringLiteral("# char\tpinyin (first reading, tone marks)"));
        QVERIFY(lines.at(1).startsWith(QStringLiteral("# ")));
        QVERIFY(lines.at(1).contains(QStringLiteral("pinyin-data")));
        QCOMPARE(lines.at(2), QStringLiteral("㐀\tqiū"));

        // A reading is one to six lowercase letters, including tone-marked vowels and ü forms.
        const QRegularExpression reading(QStringLiteral("^[a-zāáǎàēéěèīíǐìōóǒòūúǔùüǘǚǜňńḿ]{1,6}$"));
        char16_t previous = 0;
        // Starts at index 2 to skip the two comment lines checked above.
        for (qsizetype i = 2; i < lines.size(); ++i) {
            const QString &line = lines[i];
            QVERIFY2(line.size() >= 3 && line.at(1) == QLatin1Char('\t'), qPrintable(line));
            const char16_t code = line.at(0).unicode();
            // The key must lie in CJK Extension A, the unified ideographs block or the
            // compatibility ideographs block.
            QVERIFY((code >= 0x3400 && code <= 0x4DBF) || (code >= 0x4E00 && code <= 0x9FFF)
                    || (code >= 0xF900 && code <= 0xFAFF));
            QVERIFY2(code > previous, qPrintable(line)); // ascending, no duplicates
            previous = code;
            QVERIFY2(reading.match(line.mid(2)).hasMatch(), qPrintable(line));
        }
    }

    // Every row looks up the same character; a later duplicate wins, LF-only lines and padded
    // readings are accepted, while a leading space, an empty or blank reading, a leading #, a
    // missing tab, a tab first or a two-unit key give no entry.
    void rowRules_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected"); // reading of 中, "" when absent
        QTest::newRow("later row wins") << QByteArray("中\tzhōng\r\n中\tzhong\r\n") << QStringLiteral("zhong");
        QTest::newRow("LF only") << QByteArray("中\tzhōng\n") << QStringLiteral("zhōng");
        QTest::newRow("reading trimmed") << QByteArray("中\t  zhōng \t\r\n") << QStringLiteral("zhōng");
        QTest::newRow("blank before key") << QByteArray(" 中\tzhōng\r\n") << QString();
        QTest::newRow("empty reading") << QByteArray("中\t\r\n") << QString();
        QTest::newRow("blank reading") << QByteArray("中\t   \r\n") << QString();
        QTest::newRow("comment row") << QByteArray("#中\tzhōng\r\n") << QString();
        // A line starting with a space is not a comment, and it doesn't stop the next row from
        // loading.
        QTest::newRow("indented comment is no comment") << QByteArray(" #\tx\r\n中\tzhōng\r\n")
                                                        << QStringLiteral("zhōng");
        QTest::newRow("no tab") << QByteArray("中 zhōng\r\n") << QString();
        QTest::newRow("tab first") << QByteArray("\t中\r\n") << QString();
        QTest::newRow("two-unit key") << QByteArray("中国\tzhōng\r\n") << QString();
        // The explicit length keeps the zero byte inside the array; undecodable bytes on one line
        // must not block later rows.
        QTest::newRow("binary noise survives") << QByteArray("\xff\xfe\x00\x01\r\n中\tzhōng\r\n", 17)
                                               << QStringLiteral("zhōng");
    }
    void rowRules()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        PinyinTable table(writeTable(dir, content));
        QVERIFY(table.load());
        QCOMPARE(table.pinyin(QChar(0x4E2D)), expected);
    }

    // A file with only comment lines still loads and counts as loaded, with zero entries.
    void commentsOnlyLoadsEmpty()
    {
        QTemporaryDir dir;
        PinyinTable table(writeTable(dir, "# a\r\n# b\r\n"));
        QVERIFY(table.load());
        QVERIFY(table.isLoaded());
        QCOMPARE(table.size(), 0);
    }

    void missingFileFailsAndClears()
    {
        QTemporaryDir dir;
        const QString path = writeTable(dir, "中\tzhōng\r\n");
        PinyinTable table(path);
        QVERIFY(table.load());
        QFile::remove(path);
        // A failed reload clears the rows loaded before and resets the loaded flag.
        QVERIFY(!table.load());
        QVERIFY(!table.isLoaded());
        QVERIFY(table.pinyin(QChar(0x4E2D)).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPinyin)
#include "tst_pinyin.moc"
