#include "Scope.h"

#include "TextbookText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace bw {

namespace {

void fillFromLessons(Scope &scope, const QList<const Lesson *> &lessons)
{
    QString writing, reading, text;
    QJsonArray lessonArray;
    for (const Lesson *lesson : lessons) {
        writing += lesson->writingWords;
        reading += lesson->readingWords;
        text += lesson->title;
        text += lesson->content;
        lessonArray.append(QJsonObject{{QStringLiteral("课文名称"), lesson->name},
                                       {QStringLiteral("课文内容"), lesson->content}});
    }
    scope.writingChars = uniqueHan(writing);
    scope.readingChars = uniqueHan(reading);
    scope.textChars = uniqueHan(text);
    scope.lessonsJson =
        QString::fromUtf8(QJsonDocument(lessonArray).toJson(QJsonDocument::Compact));
}

QList<const Lesson *> lessonsOf(const Unit &unit)
{
    QList<const Lesson *> lessons;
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
