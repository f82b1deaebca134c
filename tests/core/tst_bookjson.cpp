/*
 * Exercises the bw book JSON layer from both ends. It covers the case-insensitive lookup helpers
 * that pull typed values out of an object by a list of candidate keys, and the writers that turn a
 * Book, with its units and lessons, into an indented local document or a server list. It also
 * covers the readers that turn bytes back into Book values wrapped in a Result carrying ok, an
 * ErrorKind, a message and a detail. sampleBook feeds the writer and round-trip tests. The reader
 * tests are table driven: each _data slot lists inputs and the outcome that the slot of the same
 * name checks.
 */
#include "core/BookJson.h"
#include "core/JsonLookup.h"

#include <QJsonDocument>
#include <QTest>

using namespace bw;

namespace {

// QJsonDocument::object() gives an empty object when the text does not parse or its top level is
// not an object, so a typo in a literal here shows up as missing members rather than as a parse
// error.
QJsonObject parseObject(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Two units, the first with two lessons. Only l1 fills every text field, and its content holds a
// newline, double quotes and a backslash, while the remark holds angle brackets and an ampersand,
// so any writer that mangles escaping breaks the round trip. l2 and u2 leave most fields empty to
// cover default values. The type is set here, and the tests that clear it expect this same value
// back.
Book sampleBook()
{
    Lesson l1;
    l1.id = QStringLiteral("l1");
    l1.name = QStringLiteral("小小的船");
    l1.title = QStringLiteral("小小的船");
    l1.content = QStringLiteral("弯弯的月儿小小的船。\n\"引号\" \\ 反斜杠");
    l1.readingWords = QStringLiteral("弯 月 儿");
    l1.writingWords = QStringLiteral("月 儿");
    l1.accumulation = QStringLiteral("弯弯的");
    Lesson l2;
    l2.id = QStringLiteral("l2");
    l2.name = QStringLiteral("江南");
    Unit u1;
    u1.id = QStringLiteral("u1");
    u1.name = QStringLiteral("第一单元");
    u1.lessons = {l1, l2};
    Unit u2;
    u2.id = QStringLiteral("u2");
    u2.name = QStringLiteral("第二单元");
    Book book;
    book.type = QStringLiteral("语文");
    book.name = QStringLiteral("一年级上册");
    book.remark = QStringLiteral("备注 <&>");
    book.units = {u1, u2};
    return book;
}

} // namespace

// QTest runs the private slots in declaration order, but no slot keeps state for another; each
// builds its own input.
class TestBookJson : public QObject {
    Q_OBJECT
private slots:
    // --- lookups ---------------------------------------------------------

    void findValueIgnoresCaseInKeyOrder()
    {
        // QJsonObject keeps members sorted by key, and uppercase sorts before lowercase, so
        // "TITLE" is visited before "name" and "title".
        const QJsonObject o = parseObject(R"({"title":"lower","TITLE":"upper","name":"n"})");
        // Both candidates match both members: the key that sorts first wins.
        QCOMPARE(findValue(o, {"title"}).toString(), QStringLiteral("upper"));
        QCOMPARE(findValue(o, {"Title", "title"}).toString(), QStringLiteral("upper"));
        // A later candidate counts only when no earlier one matches at all.
        QCOMPARE(findValue(o, {"NAME", "title"}).toString(), QStringLiteral("n"));
        // A key absent under every spelling, and any key in an empty object, give an undefined
        // value rather than null.
        QVERIFY(findValue(o, {"missing"}).isUndefined());
        QVERIFY(findValue(QJsonObject(), {"x"}).isUndefined());
    }

    // Integers within the signed 32-bit range become their decimal text, while a fraction or a
    // value past that range becomes "0". Booleans become "true" or "false". Null, arrays, objects
    // and a missing member all give the fallback the caller passes in.
    void stringValueConvertsScalars_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected");
        QTest::newRow("string") << QByteArray(R"({"v":"abc"})") << QStringLiteral("abc");
        // A present empty string is kept as is; only non-scalar or absent values fall back.
        QTest::newRow("empty string stays") << QByteArray(R"({"v":""})") << QString("");
        QTest::newRow("integer") << QByteArray(R"({"v":7})") << QStringLiteral("7");
        QTest::newRow("negative") << QByteArray(R"({"v":-12})") << QStringLiteral("-12");
        QTest::newRow("fraction") << QByteArray(R"({"v":1.5})") << QStringLiteral("0");
        QTest::newRow("beyond 32 bits") << QByteArray(R"({"v":4294967296})") << QStringLiteral("0");
        QTest::newRow("int max") << QByteArray(R"({"v":2147483647})") << QStringLiteral("2147483647");
        QTest::newRow("true") << QByteArray(R"({"v":true})") << QStringLiteral("true");
        QTest::newRow("false") << QByteArray(R"({"v":false})") << QStringLiteral("false");
        QTest::newRow("null") << QByteArray(R"({"v":null})") << QStringLiteral("FB");
        QTest::newRow("array") << QByteArray(R"({"v":[1]})") << QStringLiteral("FB");
        QTest::newRow("object") << QByteArray(R"({"v":{}})") << QStringLiteral("FB");
        QTest::newRow("missing") << QByteArray(R"({})") << QStringLiteral("FB");
    }
    void stringValueConvertsScalars()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        // Each row stores the member as lowercase "v" and asks for "V", so every conversion also
        // goes through case-insensitive matching; "FB" is the fallback passed in.
        QCOMPARE(stringValue(QJsonDocument::fromJson(json).object(), {"V"}, QStringLiteral("FB")),
                 expected);
    }

    // A numeric id becomes its text, and a non-blank string is kept verbatim, surrounding spaces
    // included, under any key case. A blank or missing id is replaced by a fresh 36-character
    // string, and two such calls give different strings, so the replacement is made per call, not
    // derived from the input.
    void readIdKeepsOrInventsIdentifiers()
    {
        QCOMPARE(readId(parseObject(R"({"id":7})")), QStringLiteral("7"));
        QCOMPARE(readId(parseObject(R"({"ID":" x "})")), QStringLiteral(" x "));
        const QString fresh = readId(parseObject(R"({"id":"   "})"));
        QCOMPARE(fresh.size(), 36);
        QVERIFY(readId(parseObject(R"({})")) != fresh);
    }

    // These helpers do not convert: a member holding the other container type reads as empty. The
    // last two checks show that the same members are found under a different key case when the
    // right type is asked for.
    void arrayAndObjectValuesOfWrongTypeAreEmpty()
    {
        const QJsonObject o = parseObject(R"({"a":{"x":1},"o":[1]})");
        QVERIFY(arrayValue(o, {"a"}).isEmpty());
        QVERIFY(objectValue(o, {"o"}).isEmpty());
        QCOMPARE(objectValue(o, {"A"}).value("x").toInt(), 1);
        QCOMPARE(arrayValue(o, {"O"}).size(), 1);
    }

    // --- writers ---------------------------------------------------------

    void lessonAndUnitObjectsHaveFixedMembers()
    {
        // A default Lesson still writes all seven members, each as a string, so a reader never
        // meets a missing lesson field. keys() comes back sorted, which puts "id" after the
        // capitalised names.
        const QJsonObject lesson = lessonToJson(Lesson());
        QCOMPARE(lesson.keys(), (QStringList{"Accumulation", "Content", "LessonName", "ReadingWords",
                                             "Title", "WritingWords", "id"}));
        for (const QJsonValue &v : lesson)
            QVERIFY(v.isString());
        // A unit always writes its Lessons member, even when empty, and an empty unit list renders
        // as the text "[]" rather than as an empty string.
        QCOMPARE(unitToJson(Unit()).keys(), (QStringList{"Lessons", "UnitName", "id"}));
        QCOMPARE(unitsToText({}), QStringLiteral("[]"));
    }

    void localDocumentIsIndentedWithBothUnitForms()
    {
        Book book = sampleBook();
        // With the type cleared, the written booksType must still come out as the subject set in
        // sampleBook, so the writer fills in that default.
        book.type.clear();
        const QByteArray bytes = bookToLocalJson(book);
        // Four-space indentation, and booksContent opens the document because members are written
        // in key order.
        QVERIFY(bytes.startsWith("{\n    \"booksContent\": "));
        QVERIFY(bytes.contains("\n    \"schemaVersion\": 1"));
        const QJsonObject o = QJsonDocument::fromJson(bytes).object();
        QCOMPARE(o.keys(), (QStringList{"booksContent", "booksName", "booksType", "remark",
                                        "schemaVersion", "units"}));
        QCOMPARE(o.value("booksType").toString(), QStringLiteral("语文"));
        // Units are written twice, as JSON text in booksContent and as a real array under units,
        // and both must match the standalone unit writers.
        QCOMPARE(o.value("booksContent").toString(), unitsToText(book.units));
        QCOMPARE(o.value("units").toArray(), unitsToJson(book.units));
        // Export is byte-for-byte the local document writer.
        QCOMPARE(exportBookJson(book), bytes);
    }

    void serverFormIsCompactWithUnitText()
    {
        Book typeless = sampleBook();
        typeless.type.clear();
        // The server form wraps all books in a single Books array. Each book has only four
        // capitalised members and carries its units only as text in BooksContent, with no units
        // array and no schemaVersion. The second book's cleared type is written as the default, as
        // in the local form.
        const QJsonObject o = booksToServerJson({sampleBook(), typeless});
        QCOMPARE(o.keys(), QStringList{"Books"});
        const QJsonArray books = o.value("Books").toArray();
        QCOMPARE(books.size(), 2);
        const QJsonObject first = books.at(0).toObject();
        QCOMPARE(first.keys(), (QStringList{"BooksContent", "BooksName", "BooksType", "Remark"}));
        QCOMPARE(first.value("BooksContent").toString(), unitsToText(sampleBook().units));
        QCOMPARE(books.at(1).toObject().value("BooksType").toString(), QStringLiteral("语文"));
    }

    void writersAndReadersRoundTrip()
    {
        // Whole-value equality means every field, ids and escaped text included, must survive
        // writing and reading. On the server path, toJson turns the object into the bytes the
        // reader expects, and a duplicated book stays two entries instead of being merged.
        const Book book = sampleBook();
        const Result<Book> local = bookFromLocalJson(bookToLocalJson(book));
        QVERIFY(local.ok);
        QCOMPARE(local.value, book);

        const Result<QList<Book>> server =
            booksFromServerJson(QJsonDocument(booksToServerJson({book, book})).toJson());
        QVERIFY(server.ok);
        QCOMPARE(server.value, (QList<Book>{book, book}));
    }

    // --- readers ---------------------------------------------------------

    void lessonReaderIsTolerant()
    {
        // Keys match in any case, and every field follows the stringValue rules: the number 3
        // becomes "3", true becomes "true", and null becomes an empty string.
        const Lesson l = lessonFromJson(parseObject(
            R"({"ID":7,"LESSONNAME":"大写","title":"t","CONTENT":3,"readingwords":"r","WritingWords":true,"Accumulation":null})"));
        QCOMPARE(l.id, QStringLiteral("7"));
        QCOMPARE(l.name, QStringLiteral("大写"));
        QCOMPARE(l.title, QStringLiteral("t"));
        QCOMPARE(l.content, QStringLiteral("3"));
        QCOMPARE(l.readingWords, QStringLiteral("r"));
        QCOMPARE(l.writingWords, QStringLiteral("true"));
        QCOMPARE(l.accumulation, QString());
    }

    void unitReaderSkipsMalformedElements()
    {
        // Elements that are not objects are dropped both at unit level (1, "x", null) and at
        // lesson level (2, []). The surviving unit is read from the lowercase "name" and "lessons"
        // keys, which the reader accepts alongside the written UnitName and Lessons, and its blank
        // id is replaced by a fresh 36-character one.
        const QList<Unit> units = unitsFromJson(QJsonDocument::fromJson(
            R"([1, "x", null, {"id":"   ","name":"单元","lessons":[2, {"name":"课"}, []]}])").array());
        QCOMPARE(units.size(), 1);
        QCOMPARE(units[0].name, QStringLiteral("单元"));
        QCOMPARE(units[0].id.size(), 36);
        QCOMPARE(units[0].lessons.size(), 1);
        QCOMPARE(units[0].lessons[0].name, QStringLiteral("课"));
    }

    // Whitespace-only text means no units and succeeds. Otherwise the text must parse as a JSON
    // array: an object gives the not-an-array message, and unparsable text gives the format
    // message. The scalar row leaves the message blank, so only its failure and kind are checked.
    void unitText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("units");
        QTest::addColumn<QString>("message");
        QTest::newRow("blank") << QStringLiteral("  \n") << true << 0 << QString();
        QTest::newRow("array") << QStringLiteral(R"([{"UnitName":"a"}])") << true << 1 << QString();
        QTest::newRow("object") << QStringLiteral("{}") << false << 0 << QStringLiteral("单元数据不是数组");
        QTest::newRow("broken") << QStringLiteral("[") << false << 0 << QStringLiteral("单元数据格式异常");
        QTest::newRow("scalar") << QStringLiteral("42") << false << 0 << QString();
    }
    void unitText()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(int, units);
        QFETCH(QString, message);
        // Every failure here is BadData. A non-empty detail is required only for the format-error
        // row, where a parse step failed.
        const Result<QList<Unit>> r = unitsFromText(text);
        QCOMPARE(r.ok, ok);
        if (ok) {
            QCOMPARE(r.value.size(), units);
            return;
        }
        QCOMPARE(r.error.kind, ErrorKind::BadData);
        if (!message.isEmpty())
            QCOMPARE(r.error.message, message);
        if (message == QStringLiteral("单元数据格式异常"))
            QVERIFY(!r.error.detail.isEmpty());
    }

    // A non-blank booksContent text wins over the units array (one unit from text against two
    // empty objects), and blank content falls back to the array. The name comes from booksName in
    // any case or from "name", and a missing or blank name is InvalidInput. A top-level array and
    // bytes that are not JSON share one message, and errors inside booksContent surface with the
    // unit-text messages.
    void localDocument_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("units");
        // Kinds are stored as int in the table, with None marking rows expected to succeed.
        const int ok = int(ErrorKind::None);
        QTest::newRow("content wins over units")
            << QJsonDocument(QJsonObject{{"booksName", "书"},
                                         {"booksContent", R"([{"UnitName":"甲"}])"},
                                         {"units", QJsonArray{QJsonObject(), QJsonObject()}}})
                   .toJson()
            << ok << QString() << QStringLiteral("书") << 1;
        QTest::newRow("blank content uses units")
            << QByteArray(R"({"BooksName":"书","booksContent":"  ","Units":[{},{}]})") << ok << QString()
            << QStringLiteral("书") << 2;
        QTest::newRow("name synonym") << QByteArray(R"({"name":"书"})") << ok << QString()
                                      << QStringLiteral("书") << 0;
        QTest::newRow("no name") << QByteArray(R"({"booksContent":"[]"})") << int(ErrorKind::InvalidInput)
                                 << QStringLiteral("导入文件缺少书本名称") << QString() << 0;
        QTest::newRow("blank name") << QByteArray(R"({"booksName":"  "})") << int(ErrorKind::InvalidInput)
                                    << QStringLiteral("导入文件缺少书本名称") << QString() << 0;
        QTest::newRow("array document") << QByteArray("[]") << int(ErrorKind::BadData)
                                        << QStringLiteral("导入文件不是有效的 JSON 对象") << QString() << 0;
        // The explicit length of ten keeps the embedded zero byte and the bytes after it.
        QTest::newRow("not JSON") << QByteArray("\xff\xfe\x00garbage", 10) << int(ErrorKind::BadData)
                                  << QStringLiteral("导入文件不是有效的 JSON 对象") << QString() << 0;
        QTest::newRow("content is object")
            << QByteArray(R"({"booksName":"书","booksContent":"{}"})") << int(ErrorKind::BadData)
            << QStringLiteral("单元数据不是数组") << QString() << 0;
        QTest::newRow("content is broken")
            << QByteArray("{\"booksName\":\"书\",\"booksContent\":\"[\"}") << int(ErrorKind::BadData)
            << QStringLiteral("单元数据格式异常") << QString() << 0;
    }
    // The message is compared even on success, where it must be empty. Every successful read
    // reports the default subject type, because no row supplies one.
    void localDocument()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(QString, name);
        QFETCH(int, units);
        const Result<Book> r = bookFromLocalJson(json);
        QCOMPARE(int(r.error.kind), kind);
        QCOMPARE(r.error.message, message);
        QCOMPARE(r.ok, kind == int(ErrorKind::None));
        if (r.ok) {
            QCOMPARE(r.value.name, name);
            QCOMPARE(r.value.units.size(), units);
            QCOMPARE(r.value.type, QStringLiteral("语文"));
        }
    }

    // An empty expected message means success. A bare array, an object with a Books member in any
    // case, a data wrapper holding books, and a single book object are all accepted; non-object
    // items inside Books are dropped and book names may use the "name" synonym. Text that does not
    // parse, including an empty body and two top-level scalars, gives the format message. An
    // object that yields no list, such as empty Books with no book name or a string data member,
    // gives the not-an-array message.
    void serverList_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("names");
        // null and a bare number parse but hold no books, so they succeed with an empty list.
        QTest::newRow("null") << QByteArray("null") << QString() << QStringList();
        QTest::newRow("bare number") << QByteArray(" 42 ") << QString() << QStringList();
        QTest::newRow("two scalars") << QByteArray("1 2") << QStringLiteral("书目数据格式异常") << QStringList();
        QTest::newRow("empty body") << QByteArray("") << QStringLiteral("书目数据格式异常") << QStringList();
        QTest::newRow("empty array") << QByteArray("[]") << QString() << QStringList();
        QTest::newRow("Books member")
            << QByteArray(R"({"Books":[{"BooksName":"甲"},{"booksname":"乙"},3]})") << QString()
            << QStringList{"甲", "乙"};
        QTest::newRow("wrapped in data")
            << QByteArray(R"({"status":0,"data":{"books":[{"name":"甲"}]}})") << QString()
            << QStringList{"甲"};
        QTest::newRow("data is null") << QByteArray(R"({"data":null})") << QString() << QStringList();
        QTest::newRow("single book") << QByteArray(R"({"BooksName":"独"})") << QString()
                                     << QStringList{"独"};
        QTest::newRow("empty Books, no name") << QByteArray(R"({"Books":[]})")
                                              << QStringLiteral("书目数据不是数组") << QStringList();
        QTest::newRow("string payload") << QByteArray(R"({"data":"x"})")
                                        << QStringLiteral("书目数据不是数组") << QStringList();
        QTest::newRow("broken") << QByteArray("{") << QStringLiteral("书目数据格式异常") << QStringList();
        // Unparsable unit text fails the whole list, even though the earlier book was fine, and
        // the message names the offending book.
        QTest::newRow("bad content names the book")
            << QByteArray("[{\"BooksName\":\"好\"},{\"BooksName\":\"坏\",\"BooksContent\":\"[{\"}]")
            << QStringLiteral("《坏》的内容格式异常") << QStringList();
        // A blank BooksContent falls back to the units array here too.
        QTest::newRow("units array when content blank")
            << QByteArray(R"([{"BooksName":"甲","BooksContent":" ","units":[{"UnitName":"一"}]}])")
            << QString() << QStringList{"甲"};
    }
    void serverList()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, message);
        QFETCH(QStringList, names);
        const Result<QList<Book>> r = booksFromServerJson(json);
        QCOMPARE(r.ok, message.isEmpty());
        QCOMPARE(r.error.message, message);
        if (!r.ok) {
            // These rows fail only with BadData. The collected names keep the input order.
            QCOMPARE(r.error.kind, ErrorKind::BadData);
            return;
        }
        QStringList got;
        for (const Book &b : r.value)
            got.append(b.name);
        QCOMPARE(got, names);
    }

    void serverContentErrorKeepsParserDetail()
    {
        // Even under the book-naming message, the failure keeps a non-empty detail.
        const Result<QList<Book>> r = booksFromServerJson("[{\"BooksName\":\"坏\",\"BooksContent\":\"[{\"}]");
        QVERIFY(!r.ok);
        QVERIFY(!r.error.detail.isEmpty());
    }

    void importValidatesTheBook()
    {
        // Giving the second unit the first unit's name still exports and parses, but
        // importBookJson then validates and fails with InvalidInput, naming the book and the
        // repeated unit. The unchanged sample imports.
        Book book = sampleBook();
        book.units[1].name = book.units[0].name;
        const Result<Book> r = importBookJson(exportBookJson(book));
        QVERIFY(!r.ok);
        QCOMPARE(r.error.kind, ErrorKind::InvalidInput);
        QCOMPARE(r.error.message, QStringLiteral("《一年级上册》中存在重复单元：第一单元"));
        QVERIFY(importBookJson(exportBookJson(sampleBook())).ok);
    }

    // Every row must fail in all three readers: 100000 opening brackets are never closed, the
    // binary bytes are not JSON, and the 20 MiB string has no closing quote or brace.
    void hostileInputFailsCleanly_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("deep nesting") << QByteArray(100000, '[');
        QTest::newRow("binary") << QByteArray("\x00\x01\x02\xff\xfe", 5);
        QByteArray huge = "{\"booksName\":\"";
        huge += QByteArray(20 * 1024 * 1024, 'a');
        QTest::newRow("20 MB unterminated string") << huge;
    }
    void hostileInputFailsCleanly()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(!bookFromLocalJson(bytes).ok);
        QVERIFY(!booksFromServerJson(bytes).ok);
        // Latin-1 maps each byte to one character, so the text reader sees the same malformed
        // input.
        QVERIFY(!unitsFromText(QString::fromLatin1(bytes)).ok);
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestBookJson)
#include "tst_bookjson.moc"
