#pragma once

#include "core/Result.h"

#include <QByteArray>

namespace bw::server {

// Checks the body of a book list save: {"Books": [...]} whose books each have
// a non-empty "BooksName" (unique within the list), a "BooksContent" holding
// a JSON array text, and text members where text is expected. Gives the
// compact JSON array of the book objects to store; member names are looked
// up ignoring case, as everywhere in the book formats.
Result<QByteArray> bookListFromBody(const QByteArray &body);

} // namespace bw::server
