#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QByteArrayView>

namespace bw::server {

// The book list of a save: the JSON array of book objects exactly as it
// stands in the request body, to be stored and sent back byte for byte.
struct BookListText {
    QByteArray body; // shares the request's bytes
    qsizetype start = 0;
    qsizetype size = 0;
    qsizetype bookCount = 0;

    QByteArrayView text() const { return QByteArrayView(body).sliced(start, size); }
};

// Checks the body of a book list save: {"Books": [...]} whose books each have
// a non-empty "BooksName" (no two the same, compared exactly), a
// "BooksContent" holding a JSON array text, and text members where text is
// expected. Member names are looked up ignoring case, as everywhere in the
// book formats. The whole body must be strict JSON (see JsonScanner).
Result<BookListText> bookListFromBody(const QByteArray &body);

} // namespace bw::server
