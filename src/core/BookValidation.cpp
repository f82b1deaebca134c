/*
 * Checks books for names that are blank or repeated, at three levels. validateBooks runs
 * validateBook on each book and then checks that book names are unique, and validateBook checks
 * each unit's name before handing the unit to validateLessons. Each check stops at the first
 * problem and returns an InvalidInput error whose message names the book or unit concerned.
 */
#include "BookValidation.h"

#include <QSet>

namespace bw {

namespace {

Result<void> invalid(const QString &message)
{
    return Result<void>::failure({ErrorKind::InvalidInput, message});
}

Result<void> validateLessons(const Unit &unit)
{
    QSet<QString> seen;
    for (const Lesson &lesson : unit.lessons) {
        // Blank means empty after trimming, but the duplicate test below compares names untrimmed,
        // so "A" and "A " count as different lessons.
        if (lesson.name.trimmed().isEmpty())
            return invalid(QStringLiteral("单元《%1》中存在空课文名").arg(unit.name));
        if (seen.contains(lesson.name))
            return invalid(QStringLiteral("单元《%1》中存在重复课文：%2").arg(unit.name, lesson.name));
        seen.insert(lesson.name);
    }
    return Result<void>::success();
}

} // namespace

Result<void> validateBook(const Book &book)
{
    if (book.name.trimmed().isEmpty())
        return invalid(QStringLiteral("书本名称不能为空"));
    QSet<QString> seen;
    for (const Unit &unit : book.units) {
        if (unit.name.trimmed().isEmpty())
            return invalid(QStringLiteral("《%1》中存在空单元名").arg(book.name));
        if (seen.contains(unit.name))
            return invalid(QStringLiteral("《%1》中存在重复单元：%2").arg(book.name, unit.name));
        seen.insert(unit.name);
        const Result<void> lessons = validateLessons(unit);
        if (!lessons.ok)
            return lessons;
    }
    return Result<void>::success();
}

Result<void> validateBooks(const QList<Book> &books)
{
    QSet<QString> seen;
    for (const Book &book : books) {
        const Result<void> valid = validateBook(book);
        if (!valid.ok)
            return valid;
        // Each book is validated before its name is checked for repeats, so a repeated book that
        // is also invalid inside reports the inner problem.
        if (seen.contains(book.name))
            return invalid(QStringLiteral("存在重复书名：%1").arg(book.name));
        seen.insert(book.name);
    }
    return Result<void>::success();
}

} // namespace bw
