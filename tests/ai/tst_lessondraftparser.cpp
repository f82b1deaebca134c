// Reading the vision model's lesson answers: fences, prose, wrappers, key
// spellings, field normalisation, the failures that trigger the retry, and
// answers built to hurt.

#include "ai/LessonDraftParser.h"

#include <QJsonArray>
#include <QTest>

using namespace bw;

// Lets ErrorKind be used as a QTest data column.
Q_DECLARE_METATYPE(bw::ErrorKind)

namespace {

// name|title|content|reading|writing|accumulation|warning;warning
QString draftText(const LessonOcrDraft &d)
{
    // Empty fields show as adjacent bars, so a shifted or lost field changes the string. For
    // example "春天|春天|||||" has a name and title and nothing else.
    return QStringList{d.name, d.title, d.content, d.readingWords, d.writingWords, d.accumulation,
                       d.warnings.join(QLatin1Char(';'))}
        .join(QLatin1Char('|'));
}

} // namespace

class TestLessonDraftParser : public QObject {
    Q_OBJECT

private slots:
    void parsesRealisticAnswers_data();
    void parsesRealisticAnswers();
    void reportsUnusableAnswers_data();
    void reportsUnusableAnswers();
    void normalizeBlockText_data();
    void normalizeBlockText();
    void stripJsonFencesCutsToTheOuterBraces_data();
    void stripJsonFencesCutsToTheOuterBraces();
    void hostileAnswersEndQuickly_data();
    void hostileAnswersEndQuickly();
};

void TestLessonDraftParser::parsesRealisticAnswers_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("draft");

    const QString lesson = QStringLiteral(
        R"({"name":"1 春天","title":"春天","content":"春天来了。\n小草绿了。","readingWords":"春 天","writingWords":"春、风","accumulation":"春风 春雨","warnings":[]})");
    // The writing list "春、风" is expected as "春 风": the list separator becomes a single space.
    const QString expected = QStringLiteral("1 春天|春天|春天来了。\n小草绿了。|春 天|春 风|春风 春雨|");

    QTest::newRow("template form") << lesson << expected;
    QTest::newRow("fenced") << QStringLiteral("```json\n") + lesson + QStringLiteral("\n```")
                            << expected;
    QTest::newRow("prose around, unfenced")
        << QStringLiteral("识别结果如下：\n") + lesson + QStringLiteral("\n如有错误请指正。")
        << expected;
    QTest::newRow("one-object array") << QLatin1Char('[') + lesson + QLatin1Char(']') << expected;
    QTest::newRow("wrapped under result")
        << QStringLiteral(R"({"result":)") + lesson + QLatin1Char('}') << expected;
    QTest::newRow("wrapped under Lesson, other case")
        << QStringLiteral(R"({"LESSON":)") + lesson + QStringLiteral(R"(,"status":"ok"})")
        << expected;
    // With no name key, the expected name equals the title, so an empty name falls back to the
    // title.
    QTest::newRow("keys in other letter case")
        << QStringLiteral(R"({"TITLE":"春天","Content":"春天来了。"})")
        << QStringLiteral("春天|春天|春天来了。||||");
    QTest::newRow("Chinese keys")
        << QStringLiteral(R"({"课文名称":"第1课 春天","标题":"春天","正文":"春天来了。","识字表":"春天","会写字":"风","词语积累":"春风","提醒":"第二页模糊"})")
        << QStringLiteral("第1课 春天|春天|春天来了。|春 天|风|春风|第二页模糊");
    // The empty "name" is taken and the Chinese name key later in the object is ignored, so the
    // name again falls back to the title.
    QTest::newRow("first key of a group wins even when empty")
        << QStringLiteral(R"({"name":"","课文名称":"1 春天","title":"春天"})")
        << QStringLiteral("春天|春天|||||");
    QTest::newRow("name on two lines becomes one line")
        << QStringLiteral(R"({"name":"1\r\n春天","title":"  春天 \n"})")
        << QStringLiteral("1 春天|春天|||||");
    QTest::newRow("character lists keep Han characters once")
        << QStringLiteral(R"({"readingWords":"春、天 春（风）chūn","writingWords":["春"]})")
        << QStringLiteral("|||春 天 风|||");
    QTest::newRow("numbers and booleans as text")
        << QStringLiteral(R"({"name":12,"content":true})") << QStringLiteral("12||true||||");
    QTest::newRow("warnings: blank string gives none")
        << QStringLiteral(R"({"title":"春天","warnings":"   "})") << QStringLiteral("春天|春天|||||");
    QTest::newRow("warnings: array items trimmed, blanks and objects dropped")
        << QStringLiteral(R"({"title":"春天","warnings":[" 模糊 ","",3,null,{"a":1},"缺页"]})")
        << QStringLiteral("春天|春天|||||模糊;3;缺页");
    QTest::newRow("block text normalised")
        << QStringLiteral(R"({"content":"\n\n  春天来了。\r\n小草绿了。\r\t \n\n","accumulation":"春风\r春雨 "})")
        << QStringLiteral("||  春天来了。\n小草绿了。\n\t|||春风\n春雨|");
}

void TestLessonDraftParser::parsesRealisticAnswers()
{
    QFETCH(QString, answer);
    QFETCH(QString, draft);
    const Result<LessonOcrDraft> result = parseLessonDraft(answer);
    QVERIFY2(result.ok, qPrintable(result.error.message + QLatin1Char(' ') + result.error.detail));
    QCOMPARE(draftText(result.value), draft);
}

void TestLessonDraftParser::reportsUnusableAnswers_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<ErrorKind>("kind");
    QTest::addColumn<QString>("message");

    const QString notJson = QStringLiteral("AI 返回内容不是有效 JSON");
    const QString noLesson = QStringLiteral("AI 未识别出课文内容，请确认图片清晰后重试");
    QTest::newRow("nothing") << QString() << ErrorKind::AiContent
                             << QStringLiteral("AI 未返回识别内容");
    QTest::newRow("only a fence") << QStringLiteral("```json\n```") << ErrorKind::AiContent
                                  << QStringLiteral("AI 未返回识别内容");
    QTest::newRow("prose only") << QStringLiteral("图片太模糊，无法识别。") << ErrorKind::BadData
                                << notJson;
    QTest::newRow("two objects in a row")
        << QStringLiteral(R"({"title":"春天"} {"title":"秋天"})") << ErrorKind::BadData << notJson;
    QTest::newRow("truncated object")
        << QStringLiteral(R"({"title":"春天","content":"春天来)") << ErrorKind::BadData << notJson;
    // Cut to "{...},{...}" first, which is no longer JSON.
    QTest::newRow("array of two objects")
        << QStringLiteral(R"([{"title":"春天"},{"title":"秋天"}])") << ErrorKind::BadData << notJson;
    QTest::newRow("array of numbers") << QStringLiteral("[1, 2]") << ErrorKind::BadData
                                      << QStringLiteral("AI 返回内容格式异常");
    QTest::newRow("array of a string") << QStringLiteral(R"(["春天"])") << ErrorKind::BadData
                                       << QStringLiteral("AI 返回内容格式异常");
    // "abc" holds no Han characters, so the reading list is empty, and warnings alone do not count
    // as lesson content.
    QTest::newRow("all fields empty")
        << QStringLiteral(R"({"name":" ","content":"\n\n","readingWords":"abc","warnings":["x"]})")
        << ErrorKind::AiContent << noLesson;
    // Only one wrapper level is unwrapped, so the title two levels down is never found and the
    // draft is empty.
    QTest::newRow("nested two levels is not unwrapped")
        << QStringLiteral(R"({"data":{"result":{"title":"春天"}}})") << ErrorKind::AiContent
        << noLesson;
}

void TestLessonDraftParser::reportsUnusableAnswers()
{
    QFETCH(QString, answer);
    QFETCH(ErrorKind, kind);
    QFETCH(QString, message);
    const Result<LessonOcrDraft> result = parseLessonDraft(answer);
    QVERIFY(!result.ok);
    QCOMPARE(result.error.kind, kind);
    QCOMPARE(result.error.message, message);
    // Only the not-JSON failure carries detail; every other failure has an empty detail.
    QCOMPARE(result.error.detail.isEmpty(), message != QStringLiteral("AI 返回内容不是有效 JSON"));
}

void TestLessonDraftParser::normalizeBlockText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("normalized");
    QTest::newRow("leading line feeds go, leading spaces stay")
        << QStringLiteral("\n\r\n  a") << QStringLiteral("  a");
    QTest::newRow("trailing spaces and line feeds go, tabs stay")
        << QStringLiteral("a\t \n \n") << QStringLiteral("a\t");
    QTest::newRow("lone CR becomes a line feed") << QStringLiteral("a\rb\r\nc")
                                                 << QStringLiteral("a\nb\nc");
    QTest::newRow("only breaks and spaces") << QStringLiteral("\n \n ") << QString();
}

void TestLessonDraftParser::normalizeBlockText()
{
    QFETCH(QString, text);
    QFETCH(QString, normalized);
    QCOMPARE(bw::normalizeBlockText(text), normalized);
}

void TestLessonDraftParser::stripJsonFencesCutsToTheOuterBraces_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stripped");
    QTest::newRow("fence and prose") << QStringLiteral("看：```json {\"a\":1} ``` 完")
                                     << QStringLiteral("{\"a\":1}");
    // The text is only trimmed here: no cut is made when the first closing brace comes before the
    // first opening one.
    QTest::newRow("closing brace before opening one") << QStringLiteral(" } 文字 { ")
                                                      << QStringLiteral("} 文字 {");
    // With no braces the fences are removed and the remaining text is trimmed.
    QTest::newRow("no braces") << QStringLiteral(" ```文字``` ") << QStringLiteral("文字");
}

void TestLessonDraftParser::stripJsonFencesCutsToTheOuterBraces()
{
    QFETCH(QString, text);
    QFETCH(QString, stripped);
    QCOMPARE(stripJsonFences(text), stripped);
}

void TestLessonDraftParser::hostileAnswersEndQuickly_data()
{
    QTest::addColumn<QString>("answer");
    constexpr int kMegabyte = 1 << 20;
    // Two million characters of braces that strip to themselves and never form valid JSON.
    QTest::newRow("a megabyte of braces")
        << QString(kMegabyte, QLatin1Char('{')) + QString(kMegabyte, QLatin1Char('}'));
    // 100000 nested wrappers, far deeper than the one level that parsing unwraps.
    QTest::newRow("deep nesting") << QStringLiteral(R"({"data":)").repeated(100000)
                                         + QStringLiteral("{}") + QStringLiteral("}").repeated(100000);
    QTest::newRow("fences everywhere") << QStringLiteral("```json```").repeated(100000);
    // Each 0xff byte becomes U+00FF, so the text holds no braces or fences at all.
    QTest::newRow("binary") << QString::fromLatin1(QByteArray(kMegabyte, '\xff'));
}

void TestLessonDraftParser::hostileAnswersEndQuickly()
{
    QFETCH(QString, answer);
    QVERIFY(!parseLessonDraft(answer).ok);
}

QTEST_GUILESS_MAIN(TestLessonDraftParser)
#include "tst_lessondraftparser.moc"
