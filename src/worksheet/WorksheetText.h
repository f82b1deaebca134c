#pragma once

#include "worksheet/QuestionType.h"
#include "worksheet/WorksheetTypes.h"

#include <QString>
#include <QStringList>

namespace bw {

// Title of the question sheet and of the answer sheet.
QString worksheetTitle(bool answers);

// The three header lines shared by the DOCX and the text files: scope,
// character classes and question type.
QStringList headerLines(const WorksheetDocument &document);

// The line under the header: the name and date fields on the question
// sheet, the number of questions on the answer sheet.
QString worksheetSubline(const WorksheetDocument &document, bool answers);

// The plain-text sheet, lines separated and ended by CR LF.
QString worksheetText(const WorksheetDocument &document, const IQuestionType &type, bool answers);

// A file-name-safe form of a scope label: no path separators, reserved or
// control characters, no whitespace, at most 60 UTF-16 units, never empty.
QString sanitizeFileTitle(const QString &label);

// "练习卷-<label>-yyyyMMdd-HHmm" or "答案-<label>-yyyyMMdd-HHmm", in local time
// of the document's creation.
QString fileBaseName(const WorksheetDocument &document, bool answers);

} // namespace bw
