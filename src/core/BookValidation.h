#pragma once

#include "Result.h"
#include "Textbook.h"

namespace bw {

// Checks one book for empty or repeated unit and lesson names; reports the
// first problem only.
Result<void> validateBook(const Book &book);

// Checks every book, then that no two books share a name.
Result<void> validateBooks(const QList<Book> &books);

} // namespace bw
