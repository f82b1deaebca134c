#pragma once

#include "Textbook.h"

#include <QString>

namespace bw {

// True for a UTF-16 unit in CJK Extension A, the Unified Ideographs block or
// the compatibility ideographs.
bool isHanUnit(QChar ch);

// The Han characters of the text, each once, in order of first occurrence.
QString uniqueHan(const QString &text);

// A new identifier: a UUID as 36 lower-case characters, without braces.
QString newId();

// Subtitle lines for the browsing pages: up to six non-blank entries,
// followed by "..." when the list holds more.
QString bookOutline(const Book &book);
QString unitOutline(const Unit &unit);

} // namespace bw
