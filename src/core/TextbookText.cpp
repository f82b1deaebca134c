/*
 * Text helpers for textbook content: filtering text down to distinct Han characters, creating
 * fresh UUID identifiers, and building outline strings that summarise a book's units or a unit's
 * lessons.
 */
#include "TextbookText.h"

#include <QSet>
#include <QStringList>
#include <QUuid>

namespace bw {

bool isHanUnit(QChar ch)
{
    const char16_t u = ch.unicode();
    // The test works on single UTF-16 units, so ideographs outside the BMP, which are stored as
    // surrogate pairs, never match.
    return (u >= 0x3400 && u <= 0x4DBF) || (u >= 0x4E00 && u <= 0x9FFF)
        || (u >= 0xF900 && u <= 0xFAFF);
}

QString uniqueHan(const QString &text)
{
    QString result;
    QSet<QChar> seen;
    for (const QChar ch : text) {
        if (isHanUnit(ch) && !seen.contains(ch)) {
            seen.insert(ch);
            result.append(ch);
        }
    }
    return result;
}

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

namespace {

constexpr int kOutlineLines = 6;

QString outlineOf(const QStringList &entries)
{
    QStringList taken;
    for (const QString &entry : entries) {
        // Collection stops after six entries are taken; blank entries are skipped and do not count
        // toward the six.
        if (taken.size() == kOutlineLines)
            break;
        if (!entry.trimmed().isEmpty())
            taken.append(entry);
    }
    // The "..." test compares the taken entries with all entries, blanks included, so three names
    // and one blank give the three names followed by "...".
    if (!taken.isEmpty() && taken.size() < entries.size())
        taken.append(QStringLiteral("..."));
    return taken.join(QLatin1Char('\n'));
}

} // namespace

QString bookOutline(const Book &book)
{
    QStringList names;
    for (const Unit &unit : book.units)
        names.append(unit.name);
    return outlineOf(names);
}

QString unitOutline(const Unit &unit)
{
    QStringList titles;
    for (const Lesson &lesson : unit.lessons)
        titles.append(lesson.title.isEmpty() ? lesson.name : lesson.title);
    return outlineOf(titles);
}

} // namespace bw
