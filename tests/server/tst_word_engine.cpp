// The ranking rules of the offline word engine, on a small word list, and a
// check that the list compiled into the server serves everyday characters.

#include "server/WordEngine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using bw::server::WordEngine;

namespace {

// With 7 common characters, 蚓 is the only rare one: the filler words make
// 秋风天雨光节 heavy, and 春 is in many words.
const char *const kList =
    "# word\tfrequency\n"
    "秋风\t1000\n天雨\t1000\n光节\t1000\n"
    "天天\t500\n"
    "春秋\t200\n春天\t100\n春蚓\t95\n春风\t90\n春雨\t80\n春光\t70\n春节\t60\n"
    "星星\t50\n"
    "春\t1000\n春天来了啊\t10\nspring\t10\n";

WordEngine fixture()
{
    const auto engine = WordEngine::fromText(QString::fromUtf8(kList), 7);
    return engine.ok ? engine.value : WordEngine();
}

} // namespace

class TestWordEngine : public QObject {
    Q_OBJECT

private slots:
    void ranksCommonWordsFirstThenByFrequency();
    void leavesOutDoubledStartsExceptKnownWords();
    void prefersWordsFromTheContext();
    void replyHasOneItemPerHanCharacter();
    void extremeFrequenciesSaturate();
    void emptyListIsAnError();
    void builtInListServesEverydayCharacters();
};

void TestWordEngine::ranksCommonWordsFirstThenByFrequency()
{
    const WordEngine engine = fixture();
    QCOMPARE(engine.wordCount(), 11); // 天天, 1-, 5-character and Latin lines dropped
    // 春蚓 is more frequent than 春雨 but has a rare character; five at most.
    QCOMPARE(engine.wordsFor(QChar(0x6625)), (QStringList{"春秋", "春天", "春风", "春雨", "春光"}));
    // For the rare character itself its word is fine.
    QCOMPARE(engine.wordsFor(QChar(0x8693)), QStringList{"春蚓"});
    QVERIFY(engine.wordsFor(QChar('a')).isEmpty());
}

void TestWordEngine::leavesOutDoubledStartsExceptKnownWords()
{
    const WordEngine engine = fixture();
    QCOMPARE(engine.wordsFor(QChar(0x5929)), (QStringList{"天雨", "春天"})); // no 天天
    QCOMPARE(engine.wordsFor(QChar(0x661F)), QStringList{"星星"});
}

void TestWordEngine::prefersWordsFromTheContext()
{
    const WordEngine engine = fixture();
    const QSet<QString> context = WordEngine::contextWords(QStringLiteral("\"Content\":\"春节到了，春蚓……\""));
    QVERIFY(context.contains("春节") && context.contains("春蚓") && !context.contains("节到了，"));
    QCOMPARE(engine.wordsFor(QChar(0x6625), context), (QStringList{"春节", "春蚓", "春秋", "春天", "春风"}));
}

void TestWordEngine::replyHasOneItemPerHanCharacter()
{
    const WordEngine engine = fixture();
    const QByteArray json = engine.wordBankJson({"春", "x", "", "春", "蚓", "鱼"}, {});
    const QJsonArray items = QJsonDocument::fromJson(json).object().value(QStringLiteral("词语")).toArray();
    QCOMPARE(items.size(), 2);
    QCOMPARE(items.at(0).toObject().value(QStringLiteral("生字")).toString(), QStringLiteral("春"));
    QCOMPARE(items.at(0).toObject().value(QStringLiteral("词汇")).toArray().size(), 5);
    QCOMPARE(items.at(1).toObject().value(QStringLiteral("生字")).toString(), QStringLiteral("蚓"));
}

void TestWordEngine::extremeFrequenciesSaturate()
{
    // 蚓 weighs more than any other character, though its sum does not fit
    // in 64 bits; as the one common character it puts 春蚓 before 春天.
    const auto engine = WordEngine::fromText(QStringLiteral("蚯蚓\t9000000000000000000\n"
                                                            "蚓虫\t9000000000000000000\n"
                                                            "春天\t1000\n春蚓\t1\n"),
                                             1);
    QVERIFY(engine.ok);
    QCOMPARE(engine.value.wordsFor(QChar(0x6625)), (QStringList{"春蚓", "春天"}));
}

void TestWordEngine::emptyListIsAnError()
{
    QVERIFY(!WordEngine::fromText(QStringLiteral("# nothing\n\nabc\t5\n")).ok);
}

void TestWordEngine::builtInListServesEverydayCharacters()
{
    const auto engine = WordEngine::builtIn();
    QVERIFY(engine.ok);
    QVERIFY(engine.value.wordCount() > 50000);
    const QString text = QStringLiteral("我们的学校在山下小河从门前流过春天来了花开鸟叫");
    for (const QChar c : text)
        QVERIFY2(engine.value.wordsFor(c).size() == 5, qPrintable(QString(c)));
    // Proper nouns are not in the list, except the places lessons are about.
    QVERIFY(!engine.value.wordsFor(QChar(0x4eac)).contains(QStringLiteral("南京")));
    const QSet<QString> lesson = WordEngine::contextWords(QStringLiteral("我们登上了长城"));
    QCOMPARE(engine.value.wordsFor(QChar(0x957f), lesson).value(0), QStringLiteral("长城"));
}

QTEST_GUILESS_MAIN(TestWordEngine)
#include "tst_word_engine.moc"
