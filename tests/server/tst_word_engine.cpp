// The ranking rules of the offline word engine, on a small word list; the
// list compiled into the server serving everyday characters; and what it
// offers a pupil of the sample book and of a first-grade book: the words the
// pupil has met first, never the formal or classical words that share a
// character with them.

#include "core/BookJson.h"
#include "server/PupilVocabulary.h"
#include "server/WordEngine.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using bw::Book;
using bw::server::PupilVocabulary;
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

const WordEngine &builtIn()
{
    static const WordEngine engine = WordEngine::builtIn().value;
    return engine;
}

Book readBook(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const auto book = bw::importBookJson(file.readAll());
    return book.ok ? book.value : Book();
}

const bw::Lesson *findLesson(const Book &book, const QString &name)
{
    for (const bw::Unit &unit : book.units) {
        for (const bw::Lesson &lesson : unit.lessons) {
            if (lesson.name == name)
                return &lesson;
        }
    }
    return nullptr;
}

// The context the client sends for a lesson's scope.
QString lessonContext(const bw::Lesson &lesson)
{
    const QJsonArray lessons{QJsonObject{{QStringLiteral("课文名称"), lesson.name},
                                         {QStringLiteral("课文内容"), lesson.content}}};
    return QString::fromUtf8(QJsonDocument(lessons).toJson(QJsonDocument::Compact));
}

} // namespace

class TestWordEngine : public QObject {
    Q_OBJECT

private slots:
    void ranksCommonWordsFirstThenByFrequency();
    void leavesOutDoubledStartsExceptKnownWords();
    void prefersWordsFromTheLesson();
    void splitsTextsIntoWords();
    void ranksForThePupil_data();
    void ranksForThePupil();
    void placesTheLessonsInTheAccountsBooks();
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

void TestWordEngine::prefersWordsFromTheLesson()
{
    const WordEngine engine = fixture();
    PupilVocabulary pupil;
    pupil.lessonWords = {"春节", "春蚓"};
    QCOMPARE(engine.wordsFor(QChar(0x6625), pupil), (QStringList{"春节", "春蚓", "春秋", "春天", "春风"}));
    // Read before, then made of known characters; others only up to three.
    pupil.lessonWords = {"春节"};
    pupil.metWords = {"春光"};
    pupil.knownCharacters = {QChar(0x6625), QChar(0x98ce)}; // 春风
    QCOMPARE(engine.wordsFor(QChar(0x6625), pupil), (QStringList{"春节", "春光", "春风", "春秋", "春天"}));
    pupil.located = true; // found in the books: nothing the pupil has not met beyond three words
    QCOMPARE(engine.wordsFor(QChar(0x6625), pupil), (QStringList{"春节", "春光", "春风"}));
}

void TestWordEngine::splitsTextsIntoWords()
{
    const WordEngine &engine = builtIn();
    const QStringList words = engine.wordsIn(QStringLiteral("我捡起一片，夹进语文书里。小草喝饱了"));
    QVERIFY2(words.contains(QStringLiteral("语文")) && words.contains(QStringLiteral("小草")),
             qPrintable(words.join(' ')));
    QVERIFY(!words.contains(QStringLiteral("文书")));
}

// The first row of each table is a lesson of the sample book, the rest of
// the first-grade book (the lesson lists of a first-grade term).
void TestWordEngine::ranksForThePupil_data()
{
    QTest::addColumn<QString>("bookFile");
    QTest::addColumn<QString>("lesson");
    QTest::addColumn<QString>("character");
    QTest::addColumn<QStringList>("first");  // in this order, at the start
    QTest::addColumn<QStringList>("absent");
    const QString sample = QStringLiteral(BW_SAMPLE_BOOK);
    const QString grade1 = QStringLiteral(BW_GRADE1_BOOK);
    QTest::newRow("草, 春雨") << sample << "1 春雨" << "草" << QStringList{"小草"}
                            << QStringList{"草案", "起草", "草原"};
    QTest::newRow("春, 春雨") << sample << "1 春雨" << "春" << QStringList{"春雨"} << QStringList{"春秋"};
    QTest::newRow("天, 夏夜") << sample << "2 夏夜" << "天" << QStringList{"夏天"} << QStringList{"天下"};
    // 秋风 is in no word list; the wind words met in earlier lessons come first.
    QTest::newRow("风, 秋叶") << sample << "3 秋叶" << "风" << QStringList{"春风", "凉风"} << QStringList{"风险"};
    QTest::newRow("书, 秋叶") << sample << "3 秋叶" << "书" << QStringList{} << QStringList{"文书", "书记"};
    QTest::newRow("书, grade 1") << grade1 << "识字 8 小书包" << "书" << QStringList{"书包"}
                                 << QStringList{"文书", "书记", "秘书"};
}

void TestWordEngine::ranksForThePupil()
{
    QFETCH(QString, bookFile);
    QFETCH(QString, lesson);
    QFETCH(QString, character);
    QFETCH(QStringList, first);
    QFETCH(QStringList, absent);
    const Book book = readBook(bookFile);
    const bw::Lesson *found = findLesson(book, lesson);
    QVERIFY2(found, qPrintable(lesson));
    const PupilVocabulary pupil = bw::server::pupilVocabulary(lessonContext(*found), {book}, builtIn());
    QVERIFY(pupil.located);
    const QStringList words = builtIn().wordsFor(character.at(0), pupil);
    const QString shown = words.join(QLatin1Char(' '));
    QVERIFY2(words.size() >= WordEngine::kMinWordsPerCharacter, qPrintable(shown));
    QVERIFY2(words.mid(0, first.size()) == first, qPrintable(shown));
    for (const QString &word : absent)
        QVERIFY2(!words.contains(word), qPrintable(shown));
}

void TestWordEngine::placesTheLessonsInTheAccountsBooks()
{
    const Book grade1 = readBook(QStringLiteral(BW_GRADE1_BOOK));
    QVERIFY(!grade1.units.isEmpty());
    const QString firstLesson = lessonContext(grade1.units.first().lessons.first());
    const auto early = bw::server::pupilVocabulary(firstLesson, {grade1}, builtIn());
    QVERIFY(early.located);
    QVERIFY(early.knownCharacters.contains(QChar(0x4ed6)));  // 他, in the lesson
    QVERIFY(!early.knownCharacters.contains(QChar(0x5305))); // 包 comes later

    // The same lesson of a second-grade book (another text): the whole
    // first-grade book is known as well.
    Book grade2 = grade1;
    grade2.name = QStringLiteral("语文二年级上册");
    grade2.units.first().lessons.first().content = QStringLiteral("另一篇");
    const QString secondGrade = lessonContext(grade2.units.first().lessons.first());
    const auto later = bw::server::pupilVocabulary(secondGrade, {grade2, grade1}, builtIn());
    QVERIFY(later.located);
    QVERIFY(later.knownCharacters.contains(QChar(0x5305)));

    // Plain text, as a worksheet sends it: its own words and characters.
    const auto plain = bw::server::pupilVocabulary(QStringLiteral("小草绿了"), {grade1}, builtIn());
    QVERIFY(!plain.located);
    QVERIFY(plain.lessonWords.contains(QStringLiteral("小草")));
    QVERIFY(plain.knownCharacters.contains(QChar(0x7eff)));

    QCOMPARE(bw::server::schoolTermOf(QStringLiteral("语文一年级下册")), 2);
    QCOMPARE(bw::server::schoolTermOf(QStringLiteral("六年级 上册")), 11);
    QCOMPARE(bw::server::schoolTermOf(QStringLiteral("示例读本")), 0);
}

void TestWordEngine::replyHasOneItemPerHanCharacter()
{
    const WordEngine engine = fixture();
    const QByteArray json = engine.wordBankJson({"春", "x", "", "春", "蚓", "鱼"}, PupilVocabulary());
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
    PupilVocabulary lesson;
    const QStringList words = engine.value.wordsIn(QStringLiteral("我们登上了长城"));
    lesson.lessonWords = QSet<QString>(words.begin(), words.end());
    QCOMPARE(engine.value.wordsFor(QChar(0x957f), lesson).value(0), QStringLiteral("长城"));
}

QTEST_GUILESS_MAIN(TestWordEngine)
#include "tst_word_engine.moc"
