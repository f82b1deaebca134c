// Worksheet generation: candidates from the chosen scopes, the seeded
// shuffle, question building with its remarks, and the word bank round trip
// against a real HTTP server.

#include "WorksheetTestSupport.h"

#include "ai/WordBankService.h"
#include "app/PinyinTable.h"
#include "app/WordPinyin.h"
#include "net/ApiClient.h"
#include "support/HttpTestServer.h"
#include "support/ResultCatcher.h"
#include "worksheet/DocxWriter.h"
#include "worksheet/SeededShuffle.h"
#include "worksheet/WorksheetService.h"
#include "worksheet/WorksheetText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace bw;
using bw::test::HttpReply;
using bw::test::HttpTestServer;

namespace {

ScopeSelection selection(const QString &book, const QString &unit = {}, const QString &lesson = {})
{
    return {book, unit, lesson};
}

// Tests take the defaults unless they need otherwise: 50 questions and seed 7. Other tests pass
// seed 0 for a random seed.
WorksheetRequest request(QList<ScopeSelection> selections, QSet<int> classes,
                         int count = 50, quint32 seed = 7)
{
    WorksheetRequest r;
    r.selections = std::move(selections);
    r.charClasses = std::move(classes);
    r.questionCount = count;
    r.seed = seed;
    return r;
}

// charClasses is a set of plain ints, so the enum values are cast once here.
constexpr int kWriting = int(WorksheetCharClass::Writing);
constexpr int kReading = int(WorksheetCharClass::Reading);
constexpr int kText = int(WorksheetCharClass::Text);

// Only the characters, the label 测试 and the scope's writing characters are set; buildDocument
// needs nothing else from the candidates.
WorksheetCandidates candidatesOf(const QString &chars)
{
    WorksheetCandidates c;
    c.chars = chars;
    c.label = QStringLiteral("测试");
    c.scope.writingChars = chars;
    return c;
}

// Every character gets one word of its own: the character followed by 子.
AiWordBank bankFor(const QString &chars)
{
    AiWordBank bank;
    for (const QChar c : chars)
        bank.words.insert(c, {QString(c) + QStringLiteral("子")});
    return bank;
}

// The targets are joined in question order, so comparing two results compares the drawn order.
QString targetsOf(const WorksheetDocument &document)
{
    QString targets;
    for (const WorksheetQuestion &q : document.questions)
        targets.append(q.target);
    return targets;
}

// The Python helper prints the shuffled order as space-separated original indices. Position i
// holds the index of the character that lands there.
QList<int> pythonShuffle(quint32 seed, int n)
{
    QList<int> order;
    const QByteArray out = test::runPythonHelper(
        QStringLiteral("mt19937_shuffle.py"), {QString::number(seed), QString::number(n)});
    for (const QByteArray &part : out.trimmed().split(' '))
        if (!part.isEmpty())
            order.append(part.toInt());
    return order;
}

// The word list {"词语": [{"生字", "词汇"}…]} is written out as compact JSON and put as a string into
// the "Message" field, next to "Success": true, so the JSON is encoded twice.
QByteArray wordsReply(const QHash<QString, QStringList> &words)
{
    QJsonArray items;
    for (auto it = words.cbegin(); it != words.cend(); ++it)
        items.append(QJsonObject{{QStringLiteral("生字"), it.key()},
                                 {QStringLiteral("词汇"), QJsonArray::fromStringList(it.value())}});
    const QString text = QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("词语"), items}}).toJson(QJsonDocument::Compact));
    return QJsonDocument(QJsonObject{{QStringLiteral("Success"), true},
                                     {QStringLiteral("Message"), text}})
        .toJson(QJsonDocument::Compact);
}

// The lists sit behind shared pointers and each callback captures its own copy, so results stay
// reachable by the test after the service has copied or kept the callbacks.
struct DocumentCatcher {
    std::shared_ptr<QList<WorksheetDocument>> documents =
        std::make_shared<QList<WorksheetDocument>>();
    std::shared_ptr<QList<QPair<int, int>>> progress = std::make_shared<QList<QPair<int, int>>>();

    WorksheetService::DocumentCallback onDocument() const
    {
        auto list = documents;
        return [list](const WorksheetDocument &d) { list->append(d); };
    }
    WorksheetService::ProgressCallback onProgress() const
    {
        auto list = progress;
        return [list](int done, int total) { list->append({done, total}); };
    }
};

} // namespace

class WorksheetServiceTest : public QObject {
    Q_OBJECT

private slots:
    void candidatesVisitEachLessonOnce()
    {
        // The lesson itself and its unit: the lesson's characters and context
        // are taken once, both labels are listed.
        const WorksheetCandidates c = WorksheetService::buildCandidates(
            test::sampleBooks(),
            request({selection("一年级上册", "u1", "l1"), selection("一年级上册", "u1")},
                    {kWriting}));
        // The lesson's 天人 come first, then the rest of the unit adds only 木水. Characters seen
        // before are not added again.
        QCOMPARE(c.chars, QStringLiteral("天人木水"));
        QCOMPARE(c.scope.writingChars, QStringLiteral("天人木水"));
        QCOMPARE(c.scope.lessonsJson,
                 QStringLiteral("天地人\n天地人，你我他。\n金木水火土\n一二三四五，金木水火土。"));
        QCOMPARE(c.label, QStringLiteral("一年级上册 · 第一单元 · 天地人、一年级上册 · 第一单元"));
        QCOMPARE(c.scope.title, c.label);
        // With more than one selection the scope is book level with empty unit and lesson ids, and
        // its title is the joined label.
        QCOMPARE(c.scope.level, ScopeLevel::Book);
        QVERIFY(c.scope.unitId.isEmpty() && c.scope.lessonId.isEmpty());
        QCOMPARE(c.classLabels, QStringList{QStringLiteral("会写字")});
    }

    // The classes are always taken as writing, reading, then text, whatever order the set holds.
    // Each later class adds only new characters: reading adds 地你我他 after the writing 天人.
    void candidatesFollowClassOrder_data()
    {
        QTest::addColumn<QList<int>>("classes");
        QTest::addColumn<QString>("chars");
        QTest::addColumn<QStringList>("labels");

        QTest::newRow("text only") << QList<int>{kText} << "天地人你我他"
                                   << QStringList{"课文中字"};
        QTest::newRow("writing, then new reading")
            << QList<int>{kReading, kWriting} << "天人地你我他" << QStringList{"会写字", "会认字"};
        QTest::newRow("all three") << QList<int>{kText, kReading, kWriting} << "天人地你我他"
                                   << QStringList{"会写字", "会认字", "课文中字"};
        QTest::newRow("none") << QList<int>{} << "" << QStringList{};
    }

    void candidatesFollowClassOrder()
    {
        QFETCH(QList<int>, classes);
        QFETCH(QString, chars);
        QFETCH(QStringList, labels);
        const WorksheetCandidates c = WorksheetService::buildCandidates(
            test::sampleBooks(), request({selection("一年级上册", "u1", "l1")},
                                         QSet<int>(classes.cbegin(), classes.cend())));
        QCOMPARE(c.chars, chars);
        QCOMPARE(c.classLabels, labels);
    }

    // The level follows the most specific id given. A lesson is also found when no unit is named,
    // and the unit id then stays empty. An unknown book, or a lesson outside the named unit, gives
    // the label 未选择范围 and no characters, while the level still follows the ids.
    void singleSelectionSetsLevel_data()
    {
        QTest::addColumn<QString>("book");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("lesson");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("writing");

        QTest::newRow("lesson") << "一年级上册" << "u2" << "l3" << int(ScopeLevel::Lesson)
                                << "一年级上册 · 第二单元 · 小小的船" << "月儿";
        QTest::newRow("lesson in any unit") << "一年级上册" << "" << "l3" << int(ScopeLevel::Lesson)
                                            << "一年级上册 · 第二单元 · 小小的船" << "月儿";
        QTest::newRow("unit") << "一年级上册" << "u1" << "" << int(ScopeLevel::Unit)
                              << "一年级上册 · 第一单元" << "天人木水";
        QTest::newRow("book") << "二年级上册" << "" << "" << int(ScopeLevel::Book) << "二年级上册"
                              << "场景";
        QTest::newRow("unknown book") << "三年级" << "" << "" << int(ScopeLevel::Book)
                                      << "未选择范围" << "";
        QTest::newRow("unknown lesson") << "一年级上册" << "u1" << "l3" << int(ScopeLevel::Lesson)
                                        << "未选择范围" << "";
    }

    void singleSelectionSetsLevel()
    {
        QFETCH(QString, book);
        QFETCH(QString, unit);
        QFETCH(QString, lesson);
        QFETCH(int, level);
        QFETCH(QString, label);
        QFETCH(QString, writing);
        const WorksheetCandidates c = WorksheetService::buildCandidates(
            test::sampleBooks(), request({selection(book, unit, lesson)}, {kWriting}));
        QCOMPARE(int(c.scope.level), level);
        QCOMPARE(c.scope.bookName, book);
        QCOMPARE(c.scope.unitId, unit);
        QCOMPARE(c.scope.lessonId, lesson);
        QCOMPARE(c.label, label);
        QCOMPARE(c.chars, writing);
    }

    // A word is kept only if, once trimmed, it is longer than one character, is not five long, is
    // all Han and contains the character; repeats are dropped keeping the first. 星星 is kept and 天天
    // is not. There is no cap on the count, and a missing entry or a null bank gives an empty
    // list.
    void usableWordsFilter_data()
    {
        QTest::addColumn<QString>("character");
        QTest::addColumn<QStringList>("bankWords");
        QTest::addColumn<QStringList>("usable");

        QTest::newRow("length, Han, containment")
            << "春" << QStringList{"春", " 春天 ", "春天来了啊", "春a", "夏天", "春风"}
            << QStringList{"春天", "春风"};
        QTest::newRow("duplicates once, order kept") << "春" << QStringList{"春雨", "春天", "春雨"}
                                                     << QStringList{"春雨", "春天"};
        QTest::newRow("known reduplication") << "星" << QStringList{"星星", "星空"}
                                             << QStringList{"星星", "星空"};
        QTest::newRow("unknown reduplication") << "天" << QStringList{"天天", "天空"}
                                               << QStringList{"天空"};
        QTest::newRow("no limit of five")
            << "大" << QStringList{"大人", "大小", "大雨", "大山", "大地", "大海"}
            << QStringList{"大人", "大小", "大雨", "大山", "大地", "大海"};
        QTest::newRow("not in the bank") << "月" << QStringList{} << QStringList{};
    }

    void usableWordsFilter()
    {
        QFETCH(QString, character);
        QFETCH(QStringList, bankWords);
        QFETCH(QStringList, usable);
        AiWordBank bank;
        if (!bankWords.isEmpty())
            bank.words.insert(character.at(0), bankWords);
        QCOMPARE(usableWords(&bank, character.at(0)), usable);
        QVERIFY(usableWords(nullptr, character.at(0)).isEmpty());
    }

    // Edge cases: one and two characters, the largest 32-bit seed, and a list about the size of a
    // book.
    void shuffleMatchesIndependentReference_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("n");
        QTest::newRow("seed 7, 10") << 7u << 10;
        QTest::newRow("one character") << 99u << 1;
        QTest::newRow("two characters") << 1u << 2;
        QTest::newRow("largest seed") << 0xFFFFFFFFu << 57;
        QTest::newRow("a book") << 123456789u << 800;
    }

    // The characters start at U+4E00 and count up, so each character minus the base is its
    // original index. The shuffled string then reads directly as a permutation to compare with the
    // reference.
    void shuffleMatchesIndependentReference()
    {
        QFETCH(quint32, seed);
        QFETCH(int, n);
        QString chars;
        for (int i = 0; i < n; ++i)
            chars.append(QChar(char16_t(0x4E00 + i)));
        shuffleWithSeed(chars, seed);

        const QList<int> expected = pythonShuffle(seed, n);
        QCOMPARE(expected.size(), n);
        QList<int> actual;
        for (const QChar c : chars)
            actual.append(c.unicode() - 0x4E00);
        QCOMPARE(actual, expected);
    }

    void drawRejectsBiasedLowRange()
    {
        // With a bound just above 3·2^30 a quarter of the raw outputs are
        // rejected, so the redraw path is exercised many times here.
        const quint32 bound = 3221225473u;
        // uniformBelow must take raw outputs from the generator exactly as the reference does,
        // redraws included, or the sequences drift apart.
        std::mt19937 generator(1);
        QStringList ours;
        for (int i = 0; i < 200; ++i)
            ours.append(QString::number(uniformBelow(generator, bound)));
        const QByteArray reference = test::runPythonHelper(
            QStringLiteral("mt19937_shuffle.py"),
            {QStringLiteral("draws"), QStringLiteral("1"), QString::number(bound),
             QStringLiteral("200")});
        QCOMPARE(ours.join(' '), QString::fromLatin1(reference.trimmed()));
    }

    // The same seed gives the same order, and that order is the reference shuffle of the candidate
    // characters. For these eleven characters, seed 8 gives a different order.
    void questionsFollowSeededOrder()
    {
        const WorksheetService service(nullptr, nullptr);
        const QString chars = QStringLiteral("天地人你我他金木水火土");
        const AiWordBank bank = bankFor(chars);
        const WorksheetCandidates c = candidatesOf(chars);

        const WorksheetDocument first = service.buildDocument(c, &bank, request({}, {}, 50, 7), false, {});
        const WorksheetDocument again = service.buildDocument(c, &bank, request({}, {}, 50, 7), false, {});
        QCOMPARE(first.seed, 7u);
        // Every character has its own word, so the question count is the 11 characters, below the
        // cap of 50.
        QCOMPARE(first.questions.size(), chars.size());
        QCOMPARE(targetsOf(again), targetsOf(first));

        QString expected;
        for (const int k : pythonShuffle(7, int(chars.size())))
            expected.append(chars.at(k));
        QCOMPARE(targetsOf(first), expected);

        const WorksheetDocument other = service.buildDocument(c, &bank, request({}, {}, 50, 8), false, {});
        QVERIFY(targetsOf(other) != targetsOf(first));
    }

    // Seed 0 asks for a random seed. The document records the non-zero seed it used, and building
    // again with it gives the same order.
    void randomSeedIsRecorded()
    {
        const WorksheetService service(nullptr, nullptr);
        const QString chars = QStringLiteral("天地人你我他金木水火土");
        const AiWordBank bank = bankFor(chars);
        const WorksheetCandidates c = candidatesOf(chars);
        const WorksheetDocument random = service.buildDocument(c, &bank, request({}, {}, 50, 0), false, {});
        QVERIFY(random.seed != 0);
        const WorksheetDocument replay =
            service.buildDocument(c, &bank, request({}, {}, 50, random.seed), false, {});
        QCOMPARE(targetsOf(replay), targetsOf(random));
    }

    void wordServesOneQuestion()
    {
        // 天 has 天空 and 蓝天, 空 has 天空 and 空气: whichever comes first
        // takes 天空 and the other falls back to its next word.
        const WorksheetService service(nullptr, nullptr);
        AiWordBank bank;
        bank.words.insert(u'天', {QStringLiteral("天空"), QStringLiteral("蓝天")});
        bank.words.insert(u'空', {QStringLiteral("天空"), QStringLiteral("空气")});
        QSet<QString> firstCharacters;
        // Sixteen seeds are enough here to see both orders; the check at the end makes sure the
        // loop really covered both.
        for (quint32 seed = 1; seed <= 16; ++seed) {
            const WorksheetDocument d = service.buildDocument(
                candidatesOf(QStringLiteral("天空")), &bank, request({}, {}, 50, seed), false, {});
            QCOMPARE(d.questions.size(), 2);
            const bool skyFirst = d.questions.at(0).target == u'天';
            firstCharacters.insert(QString(d.questions.at(0).target));
            QCOMPARE(d.questions.at(0).word, QStringLiteral("天空"));
            QCOMPARE(d.questions.at(1).word, skyFirst ? QStringLiteral("空气") : QStringLiteral("蓝天"));
        }
        QCOMPARE(firstCharacters.size(), 2); // both orders were seen
    }

    // The table only knows 春, so 夏 gets an empty pinyin while still becoming a question.
    void pinyinComesFromTable()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("pinyin.tsv")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("春\tchūn\n");
        file.close();
        PinyinTable table(file.fileName());
        QVERIFY(table.load());

        const WorksheetService service(nullptr, &table);
        const AiWordBank bank = bankFor(QStringLiteral("春夏"));
        const WorksheetDocument d = service.buildDocument(candidatesOf(QStringLiteral("春夏")), &bank,
                                                          request({}, {}, 50, 3), false, {});
        QCOMPARE(d.questions.size(), 2);
        for (const WorksheetQuestion &q : d.questions) {
            QCOMPARE(q.pinyin, q.target == u'春' ? QStringLiteral("chūn") : QString());
            QCOMPARE(q.answer, QString(q.target));
            // targetIndex must point at the target within the chosen word.
            QCOMPARE(q.word.at(q.targetIndex), q.target);
        }
    }

    // The hint over the blank is the target's reading within the chosen word,
    // in the document and in both files written from it.
    void hintIsTheReadingWithinTheWord()
    {
        // The full table comes from the resource file. With WordPinyin set, the reading comes from
        // the word, so 长城 gives cháng, 银行 háng, 睡觉 jiào and 认真地 de, instead of a single
        // per-character reading.
        PinyinTable table(QStringLiteral(":/pinyin/pinyin.tsv"));
        QVERIFY(table.load());
        const WordPinyin words(&table);
        WorksheetService service(nullptr, &table);
        service.setWordPinyin(&words);

        AiWordBank bank;
        bank.words.insert(u'长', {QStringLiteral("长城")});
        bank.words.insert(u'行', {QStringLiteral("银行")});
        bank.words.insert(u'觉', {QStringLiteral("睡觉")});
        bank.words.insert(u'地', {QStringLiteral("认真地")});
        bank.words.insert(u'春', {QStringLiteral("春天")});
        const QHash<QChar, QString> expected{
            {u'长', "cháng"}, {u'行', "háng"}, {u'觉', "jiào"}, {u'地', "de"}, {u'春', "chūn"}};
        const WorksheetDocument d = service.buildDocument(
            candidatesOf(QStringLiteral("长行觉地春")), &bank, request({}, {}, 50, 5), false, {});
        QCOMPARE(d.questions.size(), 5);
        for (const WorksheetQuestion &q : d.questions)
            QCOMPARE(q.pinyin, expected.value(q.target));

        const IQuestionType *type = service.types().find(d.typeId);
        QVERIFY(type);
        const QString text = worksheetText(d, *type, false);
        const QByteArray docx = DocxWriter::build(d, *type, false);
        for (const QString &reading : expected) {
            QVERIFY2(text.contains(reading + QStringLiteral("\r\n")), qPrintable(reading));
            // The ZIP entries are stored, so document.xml stands in the file as written.
            const QByteArray hintRun = "<w:tab/><w:t xml:space=\"preserve\">" + reading.toUtf8() + "</w:t>";
            QVERIFY2(docx.contains(hintRun), qPrintable(reading));
        }
        // zhǎng is another reading of 长; it must not appear once the word has picked cháng.
        QVERIFY(!text.contains(QStringLiteral("zhǎng")));
    }

    // Several remarks are joined with one space. Count 0 is raised to 1. An unknown type falls
    // back to fill-blank and says so. When the word bank fails, the bank is null and the error
    // text is appended after a colon when there is one.
    void remarksExplainShortWorksheets_data()
    {
        QTest::addColumn<QString>("chars");
        QTest::addColumn<QStringList>("bankChars"); // characters that get a word
        QTest::addColumn<QString>("typeId");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("aiFailed");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("questions");
        QTest::addColumn<QString>("notes");

        const QStringList all{"天", "地", "人"};
        QTest::newRow("complete") << "天地人" << all << "fill-blank" << 3 << false << "" << 3 << "";
        QTest::newRow("count caps") << "天地人" << all << "fill-blank" << 2 << false << "" << 2 << "";
        QTest::newRow("count 0 means 1") << "天地人" << all << "fill-blank" << 0 << false << "" << 1 << "";
        QTest::newRow("too few") << "天地人" << QStringList{"天", "人"} << "fill-blank" << 5 << false
                                 << "" << 2 << "候选字或可用词不足，实际生成 2 题（请求 5 题）。";
        QTest::newRow("nothing usable") << "天地人" << QStringList{} << "fill-blank" << 5 << false
                                        << "" << 0 << "AI 未返回可用词语";
        QTest::newRow("no Han") << "" << all << "fill-blank" << 5 << false << "" << 0
                                << "所选范围没有可用汉字。";
        QTest::newRow("word bank failed") << "天地人" << all << "fill-blank" << 5 << true
                                          << "网络连接失败" << 0 << "AI 组词失败：网络连接失败";
        QTest::newRow("word bank failed, no text") << "天地人" << all << "fill-blank" << 5 << true
                                                   << "" << 0 << "AI 组词失败";
        QTest::newRow("unknown type falls back")
            << "天地人" << all << "pick" << 3 << false << "" << 3
            << "未注册的题型：pick，已回退为填字。";
        QTest::newRow("unknown type and too few")
            << "天地人" << all << "pick" << 4 << false << "" << 3
            << "未注册的题型：pick，已回退为填字。 候选字或可用词不足，实际生成 3 题（请求 4 题）。";
    }

    void remarksExplainShortWorksheets()
    {
        QFETCH(QString, chars);
        QFETCH(QStringList, bankChars);
        QFETCH(QString, typeId);
        QFETCH(int, count);
        QFETCH(bool, aiFailed);
        QFETCH(QString, error);
        QFETCH(int, questions);
        QFETCH(QString, notes);

        const WorksheetService service(nullptr, nullptr);
        const AiWordBank bank = bankFor(bankChars.join(QString()));
        WorksheetRequest r = request({}, {}, count, 11);
        r.typeId = typeId;
        const WorksheetDocument d =
            service.buildDocument(candidatesOf(chars), aiFailed ? nullptr : &bank, r, aiFailed, error);
        QCOMPARE(d.questions.size(), questions);
        QCOMPARE(d.notes, notes);
        QCOMPARE(d.aiFailed, aiFailed);
        // The recorded count is the request after raising 0 to 1, not the number of questions
        // built.
        QCOMPARE(d.questionCount, std::max(1, count));
        QCOMPARE(d.typeId, QStringLiteral("fill-blank"));
        QCOMPARE(d.typeName, QStringLiteral("填字"));
        QCOMPARE(d.scopeLabel, QStringLiteral("测试"));
        QVERIFY(d.createdAt.isValid());
    }

    // The bank's only word for 春 is 春 itself, and single characters are rejected, so no question
    // is made.
    void singleCharacterEntryIsNeverAQuestion()
    {
        const WorksheetService service(nullptr, nullptr);
        AiWordBank bank;
        bank.words.insert(u'春', {QStringLiteral("春")});
        const WorksheetDocument d = service.buildDocument(candidatesOf(QStringLiteral("春")), &bank,
                                                          request({}, {}, 5, 1), false, {});
        QVERIFY(d.questions.isEmpty());
        QCOMPARE(d.notes, QStringLiteral("AI 未返回可用词语"));
    }

    // With no word bank service, the document is delivered within the call to generate. It has no
    // questions, is not marked as an AI failure and carries the no-words remark.
    void generateWithoutWordBankAnswersAtOnce()
    {
        WorksheetService service(nullptr, nullptr);
        DocumentCatcher caught;
        service.generate(test::sampleBooks(), request({selection("一年级上册")}, {kWriting}),
                         caught.onDocument(), caught.onProgress());
        QCOMPARE(caught.documents->size(), 1);
        const WorksheetDocument &d = caught.documents->first();
        QVERIFY(d.questions.isEmpty());
        QVERIFY(!d.aiFailed);
        QCOMPARE(d.notes, QStringLiteral("AI 未返回可用词语"));
        QCOMPARE(d.scopeLabel, QStringLiteral("一年级上册"));
    }

    // Each test gets a fresh server, client and word bank, and an emptied cache folder, so one
    // test's cached banks cannot turn another's request into a cache hit.
    void init()
    {
        m_server = std::make_unique<HttpTestServer>();
        QVERIFY(m_server->listen());
        m_api = std::make_unique<ApiClient>(m_server->baseUrl());
        QVERIFY(m_cacheRoot.isValid());
        QDir(m_cacheRoot.path()).removeRecursively();
        QDir().mkpath(m_cacheRoot.path());
        m_wordBank = std::make_unique<WordBankService>(m_api.get(), m_cacheRoot.path(), nullptr);
    }

    // These are released in reverse order of dependency: the word bank uses the client, and the
    // client talks to the server.
    void cleanup()
    {
        m_wordBank.reset();
        m_api.reset();
        m_server.reset();
    }

    void generateFromCachedWordBank()
    {
        const QList<Book> books = test::sampleBooks();
        const WorksheetRequest r = request({selection("一年级上册", "u1")}, {kWriting}, 4);
        // The cache key is made from the scope the service will build, with its writing characters
        // set, so generate finds this bank.
        Scope scope = WorksheetService::buildCandidates(books, r).scope;
        scope.writingChars = QStringLiteral("天人木水");
        m_wordBank->saveCache(WordBankService::cacheKey(scope, {}, {}), bankFor(scope.writingChars));

        WorksheetService service(m_wordBank.get(), nullptr);
        DocumentCatcher caught;
        service.generate(books, r, caught.onDocument(), caught.onProgress());
        // The bank comes from the cache, so the document arrives within generate and no HTTP
        // request is made.
        QCOMPARE(caught.documents->size(), 1); // synchronous: a cache hit
        QCOMPARE(caught.documents->first().questions.size(), 4);
        QVERIFY(caught.documents->first().notes.isEmpty());
        QCOMPARE(m_server->requestCount(), 0);
    }

    void generateThroughServer()
    {
        QHash<QString, QStringList> words{{"天", {"天空", "蓝天"}}, {"人", {"大人"}},
                                          {"木", {"木头"}}, {"水", {"水果"}}};
        // json replies at once, while held keeps the reply until releaseHeld.
        m_server->setRoute("POST", "/AI/v2/ScrivoWords", HttpReply::json(wordsReply(words)));

        WorksheetService service(m_wordBank.get(), nullptr);
        DocumentCatcher caught;
        service.generate(test::sampleBooks(), request({selection("一年级上册", "u1")}, {kWriting}, 3),
                         caught.onDocument(), caught.onProgress());
        QTRY_COMPARE(caught.documents->size(), 1);
        const WorksheetDocument &d = caught.documents->first();
        QCOMPARE(d.questions.size(), 3);
        QVERIFY(!d.aiFailed);
        // Progress is reported once as (4, 4), one step for the four characters of unit u1.
        QCOMPARE(*caught.progress, (QList<QPair<int, int>>{{4, 4}}));

        const QJsonObject body = m_server->lastRequest().json().object();
        // The request lists the four characters and sends the lessons' text as context.
        QCOMPARE(body.value("Chars").toArray().size(), 4);
        QVERIFY(body.value("Context").toString().startsWith(QStringLiteral("天地人\n")));
    }

    void generateReportsWordBankFailure()
    {
        // "Success": false counts as a failure, and its message follows the failure remark after a
        // colon.
        m_server->setRoute("POST", "/AI/v2/ScrivoWords",
                           HttpReply::json(R"({"Success":false,"Message":"服务繁忙"})"));
        WorksheetService service(m_wordBank.get(), nullptr);
        DocumentCatcher caught;
        service.generate(test::sampleBooks(), request({selection("一年级上册", "u1")}, {kWriting}),
                         caught.onDocument());
        QTRY_COMPARE(caught.documents->size(), 1);
        const WorksheetDocument &d = caught.documents->first();
        QVERIFY(d.aiFailed);
        QVERIFY(d.questions.isEmpty());
        QCOMPARE(d.notes, QStringLiteral("AI 组词失败：服务繁忙"));
    }

    // Both requests are held and released together. Only the newer call's callbacks may fire:
    // 二年级上册 has two characters, 场景.
    void newerGenerationSilencesOlder()
    {
        const QHash<QString, QStringList> words{{"天", {"天空"}}, {"人", {"大人"}},
                                                {"木", {"木头"}}, {"水", {"水果"}},
                                                {"场", {"广场"}}, {"景", {"风景"}}};
        m_server->setRoute("POST", "/AI/v2/ScrivoWords", HttpReply::held(wordsReply(words)));

        WorksheetService service(m_wordBank.get(), nullptr);
        DocumentCatcher older, newer;
        service.generate(test::sampleBooks(), request({selection("一年级上册", "u1")}, {kWriting}),
                         older.onDocument(), older.onProgress());
        QVERIFY(m_server->waitForRequests(1));
        service.generate(test::sampleBooks(), request({selection("二年级上册")}, {kWriting}),
                         newer.onDocument(), newer.onProgress());
        QVERIFY(m_server->waitForRequests(2));
        m_server->releaseHeld();

        QTRY_COMPARE(newer.documents->size(), 1);
        // The extra wait gives the older reply time to arrive, so its silence is actually tested.
        test::spinEventLoop(200);
        QCOMPARE(newer.documents->first().scopeLabel, QStringLiteral("二年级上册"));
        QCOMPARE(targetsOf(newer.documents->first()).size(), 2);
        QVERIFY(older.documents->isEmpty());
        QVERIFY(older.progress->isEmpty());
    }

    // The service is destroyed while its request is held, and the reply released afterwards must
    // reach no callback.
    void destroyedServiceStaysSilent()
    {
        m_server->setRoute("POST", "/AI/v2/ScrivoWords",
                           HttpReply::held(wordsReply({{"天", {"天空"}}})));
        DocumentCatcher caught;
        {
            WorksheetService service(m_wordBank.get(), nullptr);
            service.generate(test::sampleBooks(),
                             request({selection("一年级上册", "u1")}, {kWriting}),
                             caught.onDocument(), caught.onProgress());
            QVERIFY(m_server->waitForRequests(1));
        }
        m_server->releaseHeld();
        test::spinEventLoop(300);
        QVERIFY(caught.documents->isEmpty());
    }

private:
    // The folder is kept for the whole run, and init empties it before each test.
    QTemporaryDir m_cacheRoot;
    std::unique_ptr<HttpTestServer> m_server;
    std::unique_ptr<ApiClient> m_api;
    std::unique_ptr<WordBankService> m_wordBank;
};

QTEST_GUILESS_MAIN(WorksheetServiceTest)
#include "tst_worksheetservice.moc"
