// The book readers: the book document (drafts, exported files), its import
// with validation, the server's book list and the unit list text. Whatever a
// reader accepts must come back unchanged after being written out again.

#include "FuzzSupport.h"

#include "core/BookJson.h"

#include <QJsonDocument>

using namespace bw;

namespace {

// Writers give an empty book type as the default one.
Book withTypeAsWritten(Book book)
{
    if (book.type.isEmpty())
        book.type = kDefaultBookType;
    return book;
}

void checkLocalDocument(const QByteArray &bytes)
{
    const Result<Book> book = bookFromLocalJson(bytes);
    if (!book.ok)
        return;
    const Result<Book> again = bookFromLocalJson(bookToLocalJson(book.value));
    fuzz::require(again.ok, "a book document read once reads again after writing");
    fuzz::require(again.value == withTypeAsWritten(book.value), "the book document keeps the book");
}

void checkImport(const QByteArray &bytes)
{
    const Result<Book> book = importBookJson(bytes);
    if (!book.ok)
        return;
    const Result<Book> again = importBookJson(exportBookJson(book.value));
    fuzz::require(again.ok, "an imported book imports again after export");
    fuzz::require(again.value == withTypeAsWritten(book.value), "export keeps the imported book");
}

void checkServerList(const QByteArray &bytes)
{
    const Result<QList<Book>> books = booksFromServerJson(bytes);
    // {"Books": []} is by design not a book list; the server sends "[]".
    if (!books.ok || books.value.isEmpty())
        return;
    const QByteArray written = QJsonDocument(booksToServerJson(books.value)).toJson();
    const Result<QList<Book>> again = booksFromServerJson(written);
    fuzz::require(again.ok, "a book list read once reads again after writing");
    fuzz::require(again.value.size() == books.value.size(), "the book list keeps its length");
    for (qsizetype i = 0; i < books.value.size(); ++i)
        fuzz::require(again.value.at(i) == withTypeAsWritten(books.value.at(i)), "the list keeps each book");
}

void checkUnitText(const QByteArray &bytes)
{
    const Result<QList<Unit>> units = unitsFromText(QString::fromUtf8(bytes));
    if (!units.ok)
        return;
    const Result<QList<Unit>> again = unitsFromText(unitsToText(units.value));
    fuzz::require(again.ok && again.value == units.value, "the unit list text keeps the units");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzz::toBytes(data, size);
    checkLocalDocument(bytes);
    checkImport(bytes);
    checkServerList(bytes);
    checkUnitText(bytes);
    return 0;
}
