#pragma once

#include "Result.h"
#include "Textbook.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>

namespace bw {

// Writers (never fail).
QJsonObject lessonToJson(const Lesson &lesson);
QJsonObject unitToJson(const Unit &unit);
QJsonArray unitsToJson(const QList<Unit> &units);
QString unitsToText(const QList<Unit> &units);          // compact unit list text
QByteArray bookToLocalJson(const Book &book);            // the book document, indented
QJsonObject booksToServerJson(const QList<Book> &books); // {"Books": [...]}

// Readers. The first three never fail; malformed elements are skipped.
Lesson lessonFromJson(const QJsonObject &object);
Unit unitFromJson(const QJsonObject &object);
QList<Unit> unitsFromJson(const QJsonArray &array);
Result<QList<Unit>> unitsFromText(const QString &text);
Result<Book> bookFromLocalJson(const QByteArray &bytes);
Result<QList<Book>> booksFromServerJson(const QByteArray &bytes);

// Import and export of single-book files.
QByteArray exportBookJson(const Book &book);
Result<Book> importBookJson(const QByteArray &bytes);

} // namespace bw
