/*
 * Tests the textbook helpers: picking unique Han characters in first-seen order, making ids,
 * building Scope summaries for a book, a unit or one lesson, and the short outlines of unit and
 * lesson names. The local builders make Lesson and Unit values whose ids are their names with a
 * fixed prefix, so expected ids follow from the names. Data-driven cases pair each input with its
 * exact expected string.
 */
#include "core/Scope.h"
#include "core/TextbookText.h"

#include <QRegularExpression>
#include <QTest>

using namespace bw;

namespace {

// Reading and writing word lists default to empty, so most callers pass only name, title and
// content.
Lesson lesson(const QString &name, const QString &title, const QString &content,
              const QString &reading = {}, const QString &writing = {})
{
    Lesson l;
    l.id = QStringLiteral("id-") + name;
    l.name = name;
    l.title = title;
    l.content = content;
    l.readingWords = reading;
    l.writingWords = writing;
    return l;
}

Unit unit(const QString &name, QList<Lesson> lessons)
{
    Unit u;
    u.id = QStringLiteral("u-") + name;
    u.name = name;
    u.lessons = std::move(lessons);
    return u;
}

} // namespace

class TestTextbook : public QObject {
    Q_OBJECT
private slots:
    void uniqueHan_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Each Han character is kept once, at its first appearance: the later 春 are dropped, and
        // the comma, space and pinyin letters are not Han.
        QTest::newRow("repeats, punctuation, pinyin") << QStringLiteral("春风春雨，春天来了 chūn")
                                                      << QStringLiteral("春风雨天来了");
        QTest::newRow("list with separators") << QStringLiteral("春 风,吹（chuī）")
                                              << QStringLiteral("春风吹");
        // The character between 山 and 水 lies outside the BMP and is dropped even though it is Han.
        QTest::newRow("extension B dropped") << QStringLiteral("山𠀀水") << QStringLiteral("山水");
        // The output keeps the first and last code points of the ranges U+3400–4DBF, U+4E00–9FFF
        // and U+F900–FAFF; their neighbours just outside, such as U+33FF and U+4DC0, are dropped.
        QTest::newRow("block bounds") << QStringLiteral("\u33FF\u3400\u4DBF\u4DC0\u4E00\u9FFF\uA000\uF900\uFAFF\uFB00")
                                      << QStringLiteral("\u3400\u4DBF\u4E00\u9FFF\uF900\uFAFF");
        QTest::newRow("no Han") << QStringLiteral("abc 123 ，。") << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void uniqueHan()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(bw::uniqueHan(text), expected);
    }

    void newIdIsALowerCaseUuidWithoutBraces()
    {
        const QString id = newId();
        // Lowercase hex in 8-4-4-4-12 groups with no braces; a second call must give a different
        // id.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                    .match(id).hasMatch());
        QVERIFY(newId() != id);
    }

    void defaultBookIsChinese() { QCOMPARE(Book().type, QStringLiteral("语文")); }

    void bookScopeCoversEveryLessonInOrder()
    {
        Book book;
        book.name = QStringLiteral("三年级上册");
        book.units = {unit(QStringLiteral("一"), {lesson(QStringLiteral("甲"), QStringLiteral("春"),
                                                         QStringLiteral("春天"), QStringLiteral("读书"),
                                                         QStringLiteral("山水"))}),
                      unit(QStringLiteral("二"), {lesson(QStringLiteral("乙"), QString(),
                                                         QStringLiteral("田野"), QStringLiteral("书本"),
                                                         QStringLiteral("水田"))})};
        // Writing and reading characters merge every lesson's word list through uniqueHan: 山水 plus
        // 水田 gives 山水田. Text characters take each lesson's title and then its content, so the
        // untitled second lesson adds only 田野.
        const Scope s = Scope::forBook(book);
        QCOMPARE(s.level, ScopeLevel::Book);
        QCOMPARE(s.bookName, book.name);
        QCOMPARE(s.title, book.name);
        QVERIFY(s.unitId.isEmpty() && s.lessonId.isEmpty());
        QCOMPARE(s.writingChars, QStringLiteral("山水田"));
        QCOMPARE(s.readingChars, QStringLiteral("读书本"));
        QCOMPARE(s.textChars, QStringLiteral("春天田野"));
        const QString expectedJson =
            QStringLiteral(R"([{"课文名称":"甲","课文内容":"春天"},{"课文名称":"乙","课文内容":"田野"}])");
        QCOMPARE(s.lessonsJson, expectedJson);
    }

    void unitAndLessonScopes()
    {
        Book book;
        book.name = QStringLiteral("书");
        const Unit empty = unit(QStringLiteral("空"), {});
        const Scope u = Scope::forUnit(book, empty);
        QCOMPARE(u.level, ScopeLevel::Unit);
        QCOMPARE(u.unitId, empty.id);
        QCOMPARE(u.title, empty.name);
        // An empty unit still yields the empty JSON array, not an empty string.
        QCOMPARE(u.lessonsJson, QStringLiteral("[]"));
        QVERIFY(u.writingChars.isEmpty() && u.readingChars.isEmpty() && u.textChars.isEmpty());

        // The quotes in the name and the newline in the content must come out JSON-escaped; the
        // text characters are the title 猫 first, then the content with the repeat dropped.
        const Lesson l = lesson(QStringLiteral("小\"猫\""), QStringLiteral("猫"), QStringLiteral("小猫\n睡觉"));
        // The unit id is taken as given; nothing checks it against the book.
        const Scope s = Scope::forLesson(book, QStringLiteral("u-1"), l);
        QCOMPARE(s.level, ScopeLevel::Lesson);
        QCOMPARE(s.unitId, QStringLiteral("u-1"));
        QCOMPARE(s.lessonId, l.id);
        QCOMPARE(s.title, l.name);
        QCOMPARE(s.textChars, QStringLiteral("猫小睡觉"));
        const QString expectedJson =
            QStringLiteral("[{\"课文名称\":\"小\\\"猫\\\"\",\"课文内容\":\"小猫\\n睡觉\"}]");
        QCOMPARE(s.lessonsJson, expectedJson);
    }

    void outlines_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QStringList() << QString();
        QTest::newRow("three") << QStringList{"一", "二", "三"} << QStringLiteral("一\n二\n三");
        // At most six lines are shown; eight entries give six lines and then an ellipsis line.
        QTest::newRow("eight") << QStringList{"1", "2", "3", "4", "5", "6", "7", "8"}
                               << QStringLiteral("1\n2\n3\n4\n5\n6\n...");
        // A blank entry is skipped but still counts, so three entries with one blank show two
        // lines plus the ellipsis.
        QTest::newRow("blank counts towards size") << QStringList{"一", "", "二"}
                                                   << QStringLiteral("一\n二\n...");
        // With nothing to show the result stays empty, with no ellipsis.
        QTest::newRow("only blanks") << QStringList{" ", ""} << QString();
        QTest::newRow("entries kept untrimmed") << QStringList{" 一 "} << QStringLiteral(" 一 ");
    }
    void outlines()
    {
        QFETCH(QStringList, entries);
        QFETCH(QString, expected);
        Book book;
        Unit u;
        for (const QString &e : entries) {
            Unit named;
            named.name = e;
            book.units.append(named);
            // Lessons without a title fall back to their name, so both outlines see the same
            // strings and share one expected value.
            u.lessons.append(lesson(e, QString(), QString())); // no title: the name is used
        }
        QCOMPARE(bookOutline(book), expected);
        QCOMPARE(unitOutline(u), expected);
    }

    void unitOutlinePrefersTitles()
    {
        const Unit u = unit(QStringLiteral("一"), {lesson(QStringLiteral("名"), QStringLiteral("题"), {}),
                                                   lesson(QStringLiteral("名二"), QString(), {})});
        QCOMPARE(unitOutline(u), QStringLiteral("题\n名二"));
    }
};

QTEST_GUILESS_MAIN(TestTextbook)
#include "tst_textbook.moc"
