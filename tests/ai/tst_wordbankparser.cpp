// Reading the AI's word-bank answers: the accepted JSON shapes, the pattern
// fallback for broken JSON, the word filter, and answers built to hurt.

#include "ai/WordBankParser.h"

#include "BankText.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>

using namespace bw;
using bw::test::bankText;

Q_DECLARE_METATYPE(bw::ErrorKind)

class TestWordBankParser : public QObject {
    Q_OBJECT

private slots:
    void parsesRealisticAnswers_data();
    void parsesRealisticAnswers();
    void rejectsUnusableAnswers_data();
    void rejectsUnusableAnswers();
    void acceptWordsFilters_data();
    void acceptWordsFilters();
    void acceptWordsReadsObjectCandidates();
    void isHanCoversTheHanBlocksOnly_data();
    void isHanCoversTheHanBlocksOnly();
    void fallbackReadsEveryEntryOfALongAnswer();
    void hostileAnswersEndQuickly_data();
    void hostileAnswersEndQuickly();
};

void TestWordBankParser::parsesRealisticAnswers_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("bank");

    // This is the reference shape: a top-level "词语" list of items, each with a "生字" character and
    // a "词汇" word list. The expected bank text writes each entry as char=word/word joined by ';',
    // and lists characters in code order rather than reply order (夏 comes before 春 in a later
    // row).
    const QString bare = QStringLiteral(
        R"({"词语":[{"生字":"春","词汇":["春天","春风"]},{"生字":"秋","词汇":["秋天"]}]})");
    QTest::newRow("bare object") << bare << QStringLiteral("春=春天/春风;秋=秋天");
    QTest::newRow("json fence and explanation")
        << QStringLiteral("```json\n") + bare + QStringLiteral("\n```\n以上词语适合二年级。")
        << QStringLiteral("春=春天/春风;秋=秋天");
    QTest::newRow("upper-case fence, prose around")
        << QStringLiteral("好的，结果如下：\n```JSON\n") + bare + QStringLiteral("\n```")
        << QStringLiteral("春=春天/春风;秋=秋天");
    // The "}" inside the note string must not close the object, and the "{见上}" after the object
    // must be ignored. Brace matching therefore has to skip string contents and stop at the first
    // complete object.
    QTest::newRow("brace inside a string")
        << QStringLiteral(R"({"note":"}","words":[{"char":"春","words":["春天"]}]} 说明：{见上})")
        << QStringLiteral("春=春天");
    // Items may sit one level down under "data". The English "words" key serves both as the
    // item-list key and as the per-item word-list key.
    QTest::newRow("nested under data with English keys")
        << QStringLiteral(R"({"data":{"words":[{"char":"春","words":["春天","春风","春雨"]}]}})")
        << QStringLiteral("春=春天/春风/春雨");
    // Key lookup ignores letter case on both the list key and the per-item keys.
    QTest::newRow("keys in other letter case")
        << QStringLiteral(R"({"WORDS":[{"CHARACTER":"花","WoRdS":["花朵","开花"]}]})")
        << QStringLiteral("花=花朵/开花");
    // Only the first character of "生字" counts. 天空 lacks 春 and is dropped, leaving 春光.
    QTest::newRow("several characters in 生字 use the first")
        << QStringLiteral(R"({"词语":[{"生字":"春天","词汇":["春光","天空"]}]})")
        << QStringLiteral("春=春光");
    // A repeated character overwrites the earlier entry instead of merging with it, so 春天 is lost.
    QTest::newRow("later item for the same character replaces")
        << QStringLiteral(R"({"词语":[{"生字":"春","词汇":["春天"]},{"生字":"春","词汇":["春风"]}]})")
        << QStringLiteral("春=春风");
    // The bare string item and the item whose character is "a" are both skipped without failing
    // the reply.
    QTest::newRow("non-Han and non-object items skipped")
        << QStringLiteral(R"({"词语":["春天",{"生字":"a","词汇":["a春"]},{"生字":"春","词汇":["春天"]}]})")
        << QStringLiteral("春=春天");
    // Everything after the first complete top-level object is ignored, so 秋 never enters the bank.
    QTest::newRow("two objects in a row: the first counts")
        << QStringLiteral(R"({"词语":[{"生字":"春","词汇":["春天"]}]}{"词语":[{"生字":"秋","词汇":["秋天"]}]})")
        << QStringLiteral("春=春天");
    // 词语 is accepted here as an ordinary word on the JSON path. Compare this with the pattern row
    // below, where it is left out.
    QTest::newRow("JSON path accepts 词语 itself")
        << QStringLiteral(R"({"词语":[{"生字":"词","词汇":["词语","生词"]},{"生字":"语","词汇":["词语"]}]})")
        << QStringLiteral("词=词语/生词;语=词语");
    // The JSON is cut off, so the patterns recover each complete 生字/词汇 pair and tolerate spaces
    // around the colon. The trailing 冬 has no list and yields nothing.
    QTest::newRow("broken JSON rescued by the patterns")
        << QStringLiteral(R"(```json {"词语":[{"生字":"春","词汇":["春天","春风"]},{"生字":"秋", "词汇": ["秋天"]}, {"生字":"冬")")
        << QStringLiteral("春=春天/春风;秋=秋天");
    // The word lists hold objects, and the expected result keeps only 生词. Every quoted 词语 in the
    // list, whether key or value, is left out.
    QTest::newRow("pattern fallback skips the 词语 key of object lists")
        << QStringLiteral(R"({"词语":[{"生字":"词","词汇":[{"词语":"词语"},{"词语":"生词"}]},)")
        << QStringLiteral("词=生词");
    // The list taken is the first 词汇 list after 春's 生字 value. The non-Han "x" in between does not
    // claim it, and 夏天 fails because it lacks 春.
    QTest::newRow("pattern fallback takes the next list after the character")
        << QStringLiteral(R"(生字表 "生字": "春" 然后 "生字":"x" 再 "词汇" : [ "春天" , "夏天" ] 完)")
        << QStringLiteral("春=春天");
    // 春's list never closes, so it ends where 夏's list opens. It therefore holds 春天, 生字, 夏 and 词汇,
    // and only 春天 passes. 夏's own list yields 夏天, and 春风 fails there because it lacks 夏.
    QTest::newRow("pattern fallback ends a list that never closes where the next opens")
        << QStringLiteral(R"("生字":"春","词汇":["春天","生字":"夏","词汇":["夏天","春风"] 完)")
        << QStringLiteral("夏=夏天;春=春天");
    // A list that ends before the character is ignored. Only the first list after 春 is used, so 春雨
    // in the later list is not added.
    QTest::newRow("pattern fallback skips lists that end before the character")
        << QStringLiteral(R"("词汇":["春天"] "生字":"春" "词汇":[ "春风" ] "词汇":["春雨"])")
        << QStringLiteral("春=春风");
    // The JSON path finds no item list here, but the pattern fallback still reads the single pair.
    QTest::newRow("flat object without an item list falls back to the patterns")
        << QStringLiteral(R"({"生字":"春","词汇":["春天","春风"]})")
        << QStringLiteral("春=春天/春风");
}

void TestWordBankParser::parsesRealisticAnswers()
{
    QFETCH(QString, reply);
    QFETCH(QString, bank);
    const Result<AiWordBank> result = parseWordBankReply(reply);
    // On failure, the message and the detail are shown together in the test log.
    QVERIFY2(result.ok, qPrintable(result.error.message + QLatin1Char(' ') + result.error.detail));
    QCOMPARE(bankText(result.value), bank);
}

void TestWordBankParser::rejectsUnusableAnswers_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("hasDetail");

    // A reply that is empty, or holds only fences and blanks, gives the "not returned" message
    // with no detail.
    QTest::newRow("empty") << QString() << QStringLiteral("AI 未返回词库内容") << false;
    QTest::newRow("only fences and blanks")
        << QStringLiteral("```json\n  \n```") << QStringLiteral("AI 未返回词库内容") << false;
    QTest::newRow("prose only")
        << QStringLiteral("抱歉，我无法完成这个请求。") << QStringLiteral("AI 词库格式异常") << true;
    QTest::newRow("broken JSON without pattern matches")
        << QStringLiteral(R"({"words":[{"char":"春","words":["春天")")
        << QStringLiteral("AI 词库格式异常") << true;
    // The detail is the parser's own text, which says that parsing went fine.
    QTest::newRow("array instead of object")
        << QStringLiteral(R"(["春天","春风"])") << QStringLiteral("AI 词库格式异常") << true;
    // Both candidates fail: "spring" is not Han and "春" is one character. The reply parses but the
    // bank is empty, which gives a third message, also with no detail.
    QTest::newRow("object without usable items")
        << QStringLiteral(R"({"词语":[{"生字":"春","词汇":["spring","春"]}]})")
        << QStringLiteral("AI 返回的词库为空") << false;
}

void TestWordBankParser::rejectsUnusableAnswers()
{
    QFETCH(QString, reply);
    QFETCH(QString, message);
    QFETCH(bool, hasDetail);
    const Result<AiWordBank> result = parseWordBankReply(reply);
    QVERIFY(!result.ok);
    // Every rejection here is expected with the same kind, AiContent; only the message and the
    // presence of a detail tell them apart.
    QCOMPARE(result.error.kind, ErrorKind::AiContent);
    QCOMPARE(result.error.message, message);
    QCOMPARE(!result.error.detail.isEmpty(), hasDetail);
}

void TestWordBankParser::acceptWordsFilters_data()
{
    QTest::addColumn<QString>("candidates");
    QTest::addColumn<QString>("character");
    QTest::addColumn<QString>("accepted");

    // Trace: the first 春天 is kept and the second is a duplicate. 春 is too short, 春天来了啊 is five
    // characters and too long, and spring is not Han. With the next rows this gives a length range
    // of two to four.
    QTest::newRow("duplicate, too short, too long, not Han")
        << QStringLiteral("春天,春天,春,春天来了啊,spring") << QStringLiteral("春")
        << QStringLiteral("春天");
    QTest::newRow("must contain the character")
        << QStringLiteral("夏天,春天") << QStringLiteral("春") << QStringLiteral("春天");
    // 看看 is expected to pass while 天天 fails, so a reduplicated pair passes only for characters the
    // parser itself accepts as such.
    QTest::newRow("listed reduplication accepted") << QStringLiteral("看看,看书")
                                                    << QStringLiteral("看")
                                                    << QStringLiteral("看看,看书");
    QTest::newRow("unlisted reduplication rejected")
        << QStringLiteral("天天,天空") << QStringLiteral("天") << QStringLiteral("天空");
    // 天天向上 starts with an AA pair and is rejected. 向天天 has its pair at positions 1–2, which are
    // not tested, so it is kept.
    QTest::newRow("AA inside a longer word is only tested on its start")
        << QStringLiteral("天天向上,向天天") << QStringLiteral("天") << QStringLiteral("向天天");
    // Spaces, tabs and newlines are removed before the length and Han checks. Without trimming, "
    // 春天 " would count as four units and fail the Han test.
    QTest::newRow("trimmed before the tests")
        << QStringLiteral("  春天 ,\t春风\n") << QStringLiteral("春") << QStringLiteral("春天,春风");
    // The limit is five words, and the first five are kept in input order. 春光 and 春季 are dropped
    // even though they qualify.
    QTest::newRow("at most five, in order")
        << QStringLiteral("春天,春风,春雨,春花,春草,春光,春季") << QStringLiteral("春")
        << QStringLiteral("春天,春风,春雨,春花,春草");
    QTest::newRow("four characters allowed")
        << QStringLiteral("春暖花开") << QStringLiteral("春") << QStringLiteral("春暖花开");
    // 。 and 、 sit outside the Han blocks, so both words fail and the joined result is an empty
    // string.
    QTest::newRow("full-width punctuation is not Han")
        << QStringLiteral("春天。,春、风") << QStringLiteral("春") << QString();
}

void TestWordBankParser::acceptWordsFilters()
{
    QFETCH(QString, candidates);
    QFETCH(QString, character);
    QFETCH(QString, accepted);
    const QStringList list = candidates.split(QLatin1Char(','));
    const QChar ch = character.at(0);
    QCOMPARE(acceptWords(list, ch).join(QLatin1Char(',')), accepted);
    // The string-list and JSON-array overloads must filter identically.
    QCOMPARE(acceptWords(QJsonArray::fromStringList(list), ch).join(QLatin1Char(',')), accepted);
}

void TestWordBankParser::acceptWordsReadsObjectCandidates()
{
    // For object candidates, the word is read from "词语", "word" (in any case) or "wordstring".
    // "text" is not read, and numbers, null and nested arrays are skipped.
    const QJsonArray candidates{
        QJsonObject{{QStringLiteral("词语"), QStringLiteral("春天")}},
        QJsonObject{{QStringLiteral("WORD"), QStringLiteral("春风")}},
        QJsonObject{{QStringLiteral("wordstring"), QStringLiteral("春雨")}},
        QJsonObject{{QStringLiteral("text"), QStringLiteral("春光")}},
        42, QJsonValue::Null, QJsonArray{QStringLiteral("春季")},
    };
    QCOMPARE(acceptWords(candidates, QChar(u'春')),
             QStringList({QStringLiteral("春天"), QStringLiteral("春风"), QStringLiteral("春雨")}));
}

void TestWordBankParser::isHanCoversTheHanBlocksOnly_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<bool>("han");
    // The accepted ranges are 3400–4DBF, 4E00–9FFF and F900–FAFF, and each row probes one end of a
    // block or a neighbour just outside it. A high surrogate fails because only single UTF-16
    // units are tested, so characters stored as surrogate pairs never count as Han.
    QTest::newRow("before Extension A") << 0x33FF << false;
    QTest::newRow("Extension A first") << 0x3400 << true;
    QTest::newRow("Extension A last") << 0x4DBF << true;
    QTest::newRow("hexagram symbol") << 0x4DC0 << false;
    QTest::newRow("unified first") << 0x4E00 << true;
    QTest::newRow("unified last") << 0x9FFF << true;
    QTest::newRow("Yi syllable") << 0xA000 << false;
    QTest::newRow("compatibility first") << 0xF900 << true;
    QTest::newRow("compatibility last") << 0xFAFF << true;
    QTest::newRow("high surrogate") << 0xD840 << false;
    QTest::newRow("ideographic comma") << 0x3001 << false;
}

void TestWordBankParser::isHanCoversTheHanBlocksOnly()
{
    QFETCH(int, unit);
    QFETCH(bool, han);
    QCOMPARE(isHan(QChar(char16_t(unit))), han);
}

void TestWordBankParser::fallbackReadsEveryEntryOfALongAnswer()
{
    // 64,000 entries, cut off before the JSON closes; characters repeat after
    // 20,000 entries with the same words.
    constexpr int kEntries = 64000;
    constexpr int kCharacters = 20000;
    // The reply ends after a trailing comma and never closes, so JSON parsing fails and every
    // entry must come through the pattern fallback.
    QString reply = QStringLiteral(R"({"词语":[)");
    for (int i = 0; i < kEntries; ++i) {
        // The largest code is 0x4E00 + 19999 = 0x9C1F, which stays inside the unified block.
        // Repeats every 20,000 entries carry the same words, so the overwrite rule leaves each
        // result unchanged.
        const QString ch(QChar(char16_t(0x4E00 + i % kCharacters)));
        reply += QStringLiteral(R"({"生字":"%1","词汇":["%1天","春%1"]},)").arg(ch);
    }

    const Result<AiWordBank> result = parseWordBankReply(reply);
    QVERIFY(result.ok);
    int withWords = 0;
    for (int i = 0; i < kCharacters; ++i) {
        const QChar ch(char16_t(0x4E00 + i));
        // The expected words come from acceptWords itself. For 天, "天天" is an AA pair and may fail,
        // and for 春, "春春" likewise, so some characters end with fewer words or none.
        const QStringList expected = acceptWords(QStringList{QString(ch) + u'天', u'春' + QString(ch)}, ch);
        QCOMPARE(result.value.words.value(ch), expected);
        withWords += !expected.isEmpty();
    }
    // Characters that keep no word are absent from the bank, which is why the size is compared
    // with the count of non-empty expectations.
    QCOMPARE(result.value.size(), withWords);
}

void TestWordBankParser::hostileAnswersEndQuickly_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("ok");

    // Each reply must finish parsing promptly. Rows marked false must fail, and the two rows
    // marked true must give exactly 春=春风/春天.
    constexpr int kMegabyte = 1 << 20;
    QTest::newRow("a megabyte of opening braces") << QString(kMegabyte, QLatin1Char('{')) << false;
    QTest::newRow("a megabyte of brace pairs") << QStringLiteral("{}").repeated(kMegabyte / 2)
                                                << false;
    // This is well-formed JSON nested 100,000 levels deep, but it holds no word items, so failure
    // is the only acceptable outcome.
    QTest::newRow("deeply nested valid JSON")
        << QStringLiteral(R"({"a":)").repeated(100000) + QStringLiteral("1")
               + QStringLiteral("}").repeated(100000)
        << false;
    QTest::newRow("word lists that never close")
        << QStringLiteral(R"("生字":"春",)") + QStringLiteral(R"("词汇":["春天",)").repeated(100000)
        << false;
    // 100,000 "生字" entries all take the one list that follows them, and all name 春. Duplicates
    // collapse, so the list reduces to 春风 and 春天 in order of first appearance.
    QTest::newRow("many characters sharing one huge list")
        << QStringLiteral(R"("生字":"春",)").repeated(100000) + QStringLiteral(R"("词汇":[)")
               + QStringLiteral(R"("春风",)").repeated(100000) + QStringLiteral(R"("春天"])")
        << true;
    // The lists never close until the final "]". Each 春 still takes the list after it, and the
    // result collapses to the same two words.
    QTest::newRow("lists opened inside lists, each with a character")
        << QStringLiteral(R"("生字":"春","词汇":["春风",)").repeated(100000) + QStringLiteral(R"("春天"])")
        << true;
    QTest::newRow("a key followed by a sea of blanks")
        << QStringLiteral(R"("生字")") + QString(kMegabyte, QLatin1Char(' ')) << false;
    QTest::newRow("unterminated string") << QStringLiteral(R"({"词语":")") + QString(kMegabyte, u'春')
                                         << false;

    // The fixed seed makes the megabyte of random units, lone surrogates included, the same on
    // every run.
    QString binary(kMegabyte, Qt::Uninitialized);
    QRandomGenerator random(7);
    for (QChar &ch : binary)
        ch = QChar(char16_t(random.bounded(0x10000)));
    QTest::newRow("random UTF-16 including lone surrogates") << binary << false;
}

void TestWordBankParser::hostileAnswersEndQuickly()
{
    QFETCH(QString, reply);
    QFETCH(bool, ok);
    const Result<AiWordBank> result = parseWordBankReply(reply);
    QCOMPARE(result.ok, ok);
    if (ok)
        QCOMPARE(bankText(result.value), QStringLiteral("春=春风/春天"));
}

QTEST_GUILESS_MAIN(TestWordBankParser)
#include "tst_wordbankparser.moc"
