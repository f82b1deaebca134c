#pragma once

#include "Textbook.h"

#include <QString>
#include <cstdint>

namespace bw {

enum class ScopeLevel : std::int32_t { Book = 0, Unit = 1, Lesson = 2 };

// What a practice or generation run covers: a book, a unit or a lesson,
// condensed into its character sets and lesson context.
struct Scope {
    ScopeLevel level = ScopeLevel::Book;
    QString bookName;
    QString unitId;
    QString lessonId;
    QString title;
    QString writingChars;
    QString readingChars;
    QString textChars;
    QString lessonsJson;

    static Scope forBook(const Book &book);
    static Scope forUnit(const Book &book, const Unit &unit);
    static Scope forLesson(const Book &book, const QString &unitId, const Lesson &lesson);

    friend bool operator==(const Scope &, const Scope &) = default;
};

} // namespace bw
