/*
 * Estimates the characters and words a pupil has met from a word request's context. Each practised
 * lesson adds its Han characters and its words, and its content words go to lessonWords. The book
 * holding the most practised lessons by name is then located. Every lesson of that book up to the
 * last practised one is learnt, and so is every lesson of books for an earlier school term.
 */
#include "server/PupilVocabulary.h"

#include "core/JsonLookup.h"
#include "core/TextbookText.h"
#include "server/WordEngine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace bw::server {

namespace {

struct PractisedLesson {
    QString name;
    QString content;
};

// The lessons of a word request's context; plain text is one lesson without
// a name.
QList<PractisedLesson> practisedLessons(const QString &context)
{
    QList<PractisedLesson> lessons;
    const QJsonDocument document = QJsonDocument::fromJson(context.toUtf8());
    // Anything that is not a JSON array, invalid JSON included, is one unnamed lesson holding the
    // whole context; array entries that are not objects are skipped.
    if (!document.isArray())
        return {{QString(), context}};
    for (const QJsonValue &value : document.array()) {
        if (!value.isObject())
            continue;
        const QJsonObject object = value.toObject();
        lessons.append({stringValue(object, {QStringLiteral("课文名称")}).trimmed(),
                        stringValue(object, {QStringLiteral("课文内容")})});
    }
    return lessons;
}

QList<const Lesson *> lessonsOf(const Book &book)
{
    QList<const Lesson *> lessons;
    for (const Unit &unit : book.units) {
        for (const Lesson &lesson : unit.lessons)
            lessons.append(&lesson);
    }
    return lessons;
}

// Where the practised lessons stand in one book: how many of them it holds
// and the position of the last one (-1: none).
struct Placement {
    int matches = 0;
    qsizetype last = -1;
};

// Each named practised lesson counts at most once, at the first matching lesson of the book. last
// is the largest matched index, so the order of the practised lessons does not change it.
Placement place(const QList<const Lesson *> &bookLessons, const QList<PractisedLesson> &practised,
                bool compareText)
{
    Placement placement;
    for (const PractisedLesson &wanted : practised) {
        if (wanted.name.isEmpty())
            continue;
        for (qsizetype i = 0; i < bookLessons.size(); ++i) {
            const Lesson &lesson = *bookLessons.at(i);
            if (lesson.name.trimmed() != wanted.name
                || (compareText && lesson.content.trimmed() != wanted.content.trimmed())) {
                continue;
            }
            ++placement.matches;
            placement.last = std::max(placement.last, i);
            break;
        }
    }
    return placement;
}

void learn(PupilVocabulary &vocabulary, const Lesson &lesson, const WordEngine &words)
{
    for (const QString *text : {&lesson.name, &lesson.title, &lesson.content, &lesson.readingWords,
                                &lesson.writingWords, &lesson.accumulation}) {
        for (const QChar c : *text) {
            if (isHanUnit(c))
                vocabulary.knownCharacters.insert(c);
        }
    }
    // Characters come from every field, while words come only from the title, the content and the
    // accumulation.
    for (const QString *text : {&lesson.title, &lesson.content, &lesson.accumulation}) {
        const QStringList found = words.wordsIn(*text);
        vocabulary.metWords.unite(QSet<QString>(found.begin(), found.end()));
    }
}

} // namespace

int schoolTermOf(const QString &bookName)
{
    static const QRegularExpression term(QStringLiteral("([一二三四五六1-6])\\s*年级\\s*([上下])"));
    const auto match = term.match(bookName);
    if (!match.hasMatch())
        return 0;
    static const QString grades = QStringLiteral("一二三四五六");
    // Example: "二年级下" gives grade 2 and term (2−1)·2+2 = 4; "3年级上" gives 5. A name without a grade
    // and half gives 0.
    const QChar grade = match.captured(1).at(0);
    const int number = grade.isDigit() ? grade.digitValue() : int(grades.indexOf(grade)) + 1;
    return (number - 1) * 2 + (match.captured(2) == QStringLiteral("下") ? 2 : 1);
}

PupilVocabulary pupilVocabulary(const QString &context, const QList<Book> &books, const WordEngine &words)
{
    PupilVocabulary vocabulary;
    const QList<PractisedLesson> practised = practisedLessons(context);
    for (const PractisedLesson &lesson : practised) {
        Lesson met;
        met.name = lesson.name;
        met.content = lesson.content;
        learn(vocabulary, met, words);
        const QStringList found = words.wordsIn(lesson.content);
        vocabulary.lessonWords.unite(QSet<QString>(found.begin(), found.end()));
    }

    // The book that holds most of the practised lessons, compared by name
    // and text; by name alone when no book holds one with its text.
    qsizetype bestBook = -1;
    Placement best;
    // The name-only pass runs only when no book matched any lesson by name and text. Ties keep the
    // earlier book, because only a strictly larger count replaces it.
    for (const bool compareText : {true, false}) {
        for (qsizetype b = 0; b < books.size(); ++b) {
            const Placement placement = place(lessonsOf(books.at(b)), practised, compareText);
            if (placement.matches > best.matches) {
                best = placement;
                bestBook = b;
            }
        }
        if (bestBook >= 0)
            break;
    }
    // When no book is found, only the practised lessons count and located stays false.
    if (bestBook < 0)
        return vocabulary;

    vocabulary.located = true;
    const QList<const Lesson *> lessons = lessonsOf(books.at(bestBook));
    // Lessons before the last practised one are learnt too, even unpractised ones, in unit order.
    for (qsizetype i = 0; i <= best.last; ++i)
        learn(vocabulary, *lessons.at(i), words);
    const int term = schoolTermOf(books.at(bestBook).name);
    // A best book with term 0 adds no other books. Books with an unknown term, the same term or a
    // later term are skipped.
    for (qsizetype b = 0; b < books.size() && term > 0; ++b) {
        const int earlier = schoolTermOf(books.at(b).name);
        if (b == bestBook || earlier == 0 || earlier >= term)
            continue;
        for (const Lesson *lesson : lessonsOf(books.at(b)))
            learn(vocabulary, *lesson, words);
    }
    return vocabulary;
}

} // namespace bw::server
