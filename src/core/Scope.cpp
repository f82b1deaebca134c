/*
 * Builds a Scope for a book, unit or lesson by collecting the lessons it covers in book order and
 * condensing them in fillFromLessons. The writing words, the reading words, and the titles with
 * their contents are each reduced to their distinct Han characters, and the lessons are written
 * out as a compact JSON array. The three factories differ only in which lessons they collect and
 * which identifying fields they fill.
 */
#include "Scope.h"

#include "TextbookText.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace bw {

namespace {

// A JSON string literal (quotes and escapes) for the text.
QString jsonString(const QString &text)
{
    // Writing a one-element array and cutting off the two brackets leaves just the quoted, escaped
    // string: ["a\"b"] becomes "a\"b".
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// One object per lesson with the name first, then the text:
// [{"课文名称":…,"课文内容":…},…]
QString lessonsJsonOf(const QList<const Lesson *> &lessons)
{
    // The array is built as text so that each object keeps the name before the content; a
    // QJsonObject would write its keys in sorted order.
    QString json = QStringLiteral("[");
    for (const Lesson *lesson : lessons) {
        // A size above 1 means something follows the opening bracket, so a comma is needed; an
        // empty list gives "[]".
        if (json.size() > 1)
            json += QLatin1Char(',');
        json += QStringLiteral("{\"课文名称\":") + jsonString(lesson->name)
            + QStringLiteral(",\"课文内容\":") + jsonString(lesson->content) + QLatin1Char('}');
    }
    json += QLatin1Char(']');
    return json;
}

void fillFromLessons(Scope &scope, const QList<const Lesson *> &lessons)
{
    QString writing, reading, text;
    // The text is joined first and deduplicated after, so a character used in several lessons
    // appears once, in the position of its first use.
    for (const Lesson *lesson : lessons) {
        writing += lesson->writingWords;
        reading += lesson->readingWords;
        text += lesson->title;
        text += lesson->content;
    }
    scope.writingChars = uniqueHan(writing);
    scope.readingChars = uniqueHan(reading);
    scope.textChars = uniqueHan(text);
    scope.lessonsJson = lessonsJsonOf(lessons);
}

QList<const Lesson *> lessonsOf(const Unit &unit)
{
    QList<const Lesson *> lessons;
    // The pointers refer into unit.lessons, so they are only valid while the unit is alive and
    // unchanged; each factory uses them before it returns.
    for (const Lesson &lesson : unit.lessons)
        lessons.append(&lesson);
    return lessons;
}

} // namespace

Scope Scope::forBook(const Book &book)
{
    Scope scope;
    scope.level = ScopeLevel::Book;
    scope.bookName = book.name;
    scope.title = book.name;
    QList<const Lesson *> lessons;
    for (const Unit &unit : book.units)
        lessons += lessonsOf(unit);
    // A book with no units or no lessons gives empty character sets and "[]".
    fillFromLessons(scope, lessons);
    return scope;
}

Scope Scope::forUnit(const Book &book, const Unit &unit)
{
    Scope scope;
    scope.level = ScopeLevel::Unit;
    scope.bookName = book.name;
    scope.unitId = unit.id;
    scope.title = unit.name;
    fillFromLessons(scope, lessonsOf(unit));
    return scope;
}

Scope Scope::forLesson(const Book &book, const QString &unitId, const Lesson &lesson)
{
    Scope scope;
    scope.level = ScopeLevel::Lesson;
    scope.bookName = book.name;
    scope.unitId = unitId;
    scope.lessonId = lesson.id;
    scope.title = lesson.name;
    fillFromLessons(scope, {&lesson});
    return scope;
}

} // namespace bw
