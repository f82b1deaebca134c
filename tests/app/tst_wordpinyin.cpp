// Word readings over the character table: the shipped words and rules on a
// table of cases, longest match first on a small word file, loading on first
// use, the readings of a character shown alone, and the accuracy on a list of
// school words against the character table alone.
#include "app/PinyinTable.h"
#include "app/WordPinyin.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace bw;

namespace {

// Splits a UTF-8 literal on single spaces into the expected list; an empty literal would give one
// empty element, not an empty list.
QStringList syllables(const char *text)
{
    return QString::fromUtf8(text).split(u' ');
}

// One row of the school word list: the word and the expected reading for each of its characters,
// in order.
struct SchoolWord {
    QString word;
    QStringList readings;
};

// Reads word and readings separated by a tab. Comment lines and lines without exactly two fields,
// such as an empty last line, are skipped. An unopened file gives an empty list, which then fails
// the size check in accuracyOnSchoolWords.
QList<SchoolWord> readSchoolWords()
{
    QFile file(QFINDTESTDATA("data/school_words.tsv"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QList<SchoolWord> words;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const QStringList fields = line.split(u'\t');
        if (line.startsWith(u'#') || fields.size() != 2)
            continue;
        words.append({fields.at(0), fields.at(1).split(u' ')});
    }
    return words;
}

} // namespace

class TestWordPinyin : public QObject {
    Q_OBJECT

    PinyinTable m_table{QStringLiteral(":/pinyin/pinyin.tsv")};
    // The word reader keeps a pointer to m_table, so the table must be declared first; members are
    // constructed in declaration order.
    WordPinyin m_words{&m_table};

private slots:
    // Loads the character table once before any test; the word reader is left to read its word
    // file on first use.
    void initTestCase() { QVERIFY(m_table.load()); }

    // Rows cover whole words from the shipped file, the fallback to the character table for
    // unknown words, and the longest match at each position. For 银行长, 银行 is matched from the
    // start, so 长 is read alone and 行长 is never tried. The remaining rows cover the context rules
    // for 的, 地, 得, 了, 着, 长 and 只.
    void readsWordsOfTheShippedTable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("长城") << "长城" << syllables("cháng chéng");
        QTest::newRow("银行") << "银行" << syllables("yín háng");
        QTest::newRow("睡觉") << "睡觉" << syllables("shuì jiào");
        QTest::newRow("校长") << "校长" << syllables("xiào zhǎng");
        QTest::newRow("no word: the table") << "春天" << syllables("chūn tiān");
        QTest::newRow("longest first: 银行 before 行长") << "银行长" << syllables("yín háng zhǎng");
        // 一 and 不 are given their dictionary tones, not the tones they take in speech before
        // another syllable.
        QTest::newRow("一 in citation tone") << "一个" << syllables("yī gè");
        QTest::newRow("不 in citation tone") << "不对" << syllables("bù duì");
        QTest::newRow("V不得 ends in de") << "舍不得" << syllables("shě bù de");
        // Particles and other readings decided by the neighbours.
        QTest::newRow("的 after a pronoun") << "我的" << syllables("wǒ de");
        QTest::newRow("目的 is a word") << "目的" << syllables("mù dì");
        QTest::newRow("地 after reduplication") << "慢慢地" << syllables("màn màn de");
        QTest::newRow("地 after a word") << "高兴地" << syllables("gāo xìng de");
        QTest::newRow("地 as land") << "草地" << syllables("cǎo dì");
        QTest::newRow("地 after a measure") << "这块地" << syllables("zhè kuài dì");
        QTest::newRow("地区 keeps dì") << "东北地区" << syllables("dōng běi dì qū");
        QTest::newRow("得 as complement") << "跑得快" << syllables("pǎo de kuài");
        QTest::newRow("得 at the end") << "获得" << syllables("huò dé");
        QTest::newRow("了 as particle") << "走了" << syllables("zǒu le");
        QTest::newRow("了解 is a word") << "了解" << syllables("liǎo jiě");
        QTest::newRow("V得了") << "受得了" << syllables("shòu de liǎo");
        QTest::newRow("着 after a verb") << "拿着" << syllables("ná zhe");
        QTest::newRow("睡着 is a word") << "睡着" << syllables("shuì zháo");
        QTest::newRow("长 after a degree adverb") << "很长" << syllables("hěn cháng");
        QTest::newRow("长 growing") << "长大" << syllables("zhǎng dà");
        QTest::newRow("只 as measure") << "两只" << syllables("liǎng zhī");
        QTest::newRow("只 as adverb") << "只有" << syllables("zhǐ yǒu");
        QTest::newRow("phrase") << "我的银行卡" << syllables("wǒ de yín háng kǎ");
    }
    void readsWordsOfTheShippedTable()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(m_words.readings(text), expected);
    }

    void oneReadingPerUnit()
    {
        // Punctuation, Latin letters and a character outside the BMP (two
        // units) have no reading, and keep their places.
        const QString text = QStringLiteral("长城，A\U00020BB7行");
        const QStringList readings = m_words.readings(text);
        // There is one entry per UTF-16 unit, so seven entries: 长, 城, the comma, A, the two units
        // of the supplementary character, and 行. Every unit without a reading gets an empty
        // string, and 行 alone takes the table's xíng.
        QCOMPARE(readings.size(), text.size());
        QCOMPARE(readings, QStringList({"cháng", "chéng", "", "", "", "", "xíng"}));
        // readingAt gives the reading at one unit index; an index past the end or a negative one
        // gives empty text, and empty input gives an empty list.
        QCOMPARE(m_words.readingAt(QStringLiteral("长城"), 0), QStringLiteral("cháng"));
        QVERIFY(m_words.readingAt(QStringLiteral("长城"), 2).isEmpty());
        QVERIFY(m_words.readingAt(QStringLiteral("长城"), -1).isEmpty());
        QVERIFY(m_words.readings(QString()).isEmpty());
    }

    // characterReadingsText joins a character's readings with a spaced middle dot, most common
    // first. A toned reading comes before the neutral-tone one, and a character with no reading
    // gives empty text.
    void characterReadingsMostCommonFirst_data()
    {
        QTest::addColumn<QString>("ch");
        QTest::addColumn<QString>("expected");
        QTest::newRow("长") << "长" << "cháng · zhǎng";
        QTest::newRow("行") << "行" << "xíng · háng";
        QTest::newRow("觉") << "觉" << "jué · jiào";
        QTest::newRow("了") << "了" << "le · liǎo";
        QTest::newRow("子: the toned reading leads") << "子" << "zǐ · zi";
        QTest::newRow("one reading") << "春" << "chūn";
        QTest::newRow("no reading") << "a" << "";
    }
    void characterReadingsMostCommonFirst()
    {
        QFETCH(QString, ch);
        QFETCH(QString, expected);
        QCOMPARE(m_words.characterReadingsText(ch.at(0)), expected);
    }

    // Checks the shipped word file itself: no UTF-8 byte order mark, and each non-comment line a
    // text and its readings separated by one tab. Each reading must be one to six lower-case
    // pinyin letters with tone marks.
    void shippedFileFormat()
    {
        QFile file(QStringLiteral(":/pinyin/word-pinyin.tsv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
        // Equal counts of CRLF pairs and newlines mean no newline appears without a carriage
        // return before it.
        QCOMPARE(bytes.count("\r\n"), bytes.count('\n'));
        const QRegularExpression reading(QStringLiteral("^[a-zāáǎàēéěèīíǐìōóǒòūúǔùüǘǚǜňńḿ]{1,6}$"));
        int words = 0;
        for (const QString &line : QString::fromUtf8(bytes).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
            if (line.startsWith(u'#'))
                continue;
            const QStringList fields = line.split(u'\t');
            QCOMPARE(fields.size(), 2);
            const QStringList readings = fields.at(1).split(u' ');
            // Only entries longer than one character count as words and must give one reading per
            // character. Single-character entries only list readings for that character, which is
            // why the total must equal wordCount.
            if (fields.at(0).size() > 1) {
                ++words;
                QVERIFY2(readings.size() == fields.at(0).size(), qPrintable(line));
            }
            for (const QString &r : readings)
                QVERIFY2(reading.match(r).hasMatch(), qPrintable(line));
        }
        QCOMPARE(m_words.wordCount(), words);
    }

    void longestWordFirstThenTable()
    {
        QTemporaryDir dir;
        // A four-character table, plus a word file with CRLF lines, a comment, overlapping words,
        // an entry whose reading count does not match its length, and a single-character entry.
        const QString table = bw::test::writeTestFile(dir, "table.tsv", "甲\tjiǎ\n乙\tyǐ\n丙\tbǐng\n丁\tdīng\n");
        PinyinTable characters(table);
        QVERIFY(characters.load());
        const QString path = bw::test::writeTestFile(dir, "words.tsv",
                                       "# comment\r\n"
                                       "甲乙\ta b\r\n"
                                       "甲乙丙\tc d e\r\n"
                                       "乙丙\tf g\r\n"
                                       "丙丁丁\tonly two\r\n" // wrong count: skipped
                                       "丁\tdīng dǐng\r\n");
        const WordPinyin words(&characters, path);
        QCOMPARE(words.readings(QStringLiteral("甲乙丙")), syllables("c d e"));
        // 甲乙丙 matches the three-character entry whole. 甲乙乙丙 takes 甲乙 and then 乙丙, since no longer
        // word starts at either point. 丁甲乙丁 reads 丁 from the table, then 甲乙, then 丁 again.
        QCOMPARE(words.readings(QStringLiteral("甲乙乙丙")), syllables("a b f g"));
        QCOMPARE(words.readings(QStringLiteral("丁甲乙丁")), syllables("dīng a b dīng"));
        // The entry for 丙丁丁 was rejected for its reading count, so every character comes from the
        // table.
        QCOMPARE(words.readings(QStringLiteral("丙丁丁")), syllables("bǐng dīng dīng"));
        // The single-character entry leaves 丁's reading in running text at the table's dīng but
        // supplies its list of character readings.
        QCOMPARE(words.characterReadings(QChar(u'丁')), syllables("dīng dǐng"));
        // Three words: the rejected line and the single-character line are not counted.
        QCOMPARE(words.wordCount(), 3);
    }

    // A fresh reader reports not loaded until readingAt forces the default word file to be read.
    void loadsOnFirstUse()
    {
        const WordPinyin words(&m_table);
        QVERIFY(!words.isLoaded());
        QCOMPARE(words.readingAt(QStringLiteral("银行"), 1), QStringLiteral("háng"));
        QVERIFY(words.isLoaded());
    }

    void withoutWordFileReadsCharacters()
    {
        // With a missing word file, readings fall back to the table for each character, so 银行
        // becomes yín xíng, and isLoaded stays false after the failed attempt. characterReadings
        // then offers only the table's single reading for 长.
        const WordPinyin words(&m_table, QStringLiteral(":/pinyin/missing.tsv"));
        QCOMPARE(words.readings(QStringLiteral("银行")), syllables("yín xíng"));
        QVERIFY(!words.isLoaded());
        QCOMPARE(words.characterReadings(QChar(u'长')), QStringList{"zhǎng"});

        // With no character table at all, words from the default file are still read, and a
        // character outside any word gets an empty string.
        const WordPinyin noTable(nullptr);
        QCOMPARE(noTable.readings(QStringLiteral("银行春")), QStringList({"yín", "háng", ""}));
    }

    // Compares each school word with the word reader and with the character table alone.
    // Mismatches of the word reader are printed for inspection, while the table's score is only
    // reported. The threshold uses integer division: 200 words need 190 right, and 210 words need
    // 199, since 199.5 rounds down.
    void accuracyOnSchoolWords()
    {
        const QList<SchoolWord> words = readSchoolWords();
        QVERIFY(words.size() >= 200);
        int byWords = 0;
        int byTable = 0;
        for (const SchoolWord &w : words) {
            // Each row must give one reading per UTF-16 unit of its word, matching the length that
            // readings returns.
            QCOMPARE(w.readings.size(), w.word.size());
            QStringList table;
            for (const QChar ch : w.word)
                table.append(m_table.pinyin(ch));
            byTable += table == w.readings;
            const QStringList read = m_words.readings(w.word);
            if (read == w.readings)
                ++byWords;
            else
                qInfo("%s: %s, expected %s", qPrintable(w.word), qPrintable(read.join(u' ')),
                      qPrintable(w.readings.join(u' ')));
        }
        qInfo("school words read right: %d of %d by word, %d by the character table alone",
              byWords, int(words.size()), byTable);
        QVERIFY(byWords >= words.size() * 95 / 100);
    }
};

QTEST_GUILESS_MAIN(TestWordPinyin)
#include "tst_wordpinyin.moc"
