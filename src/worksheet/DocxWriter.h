#pragma once

#include "worksheet/QuestionType.h"
#include "worksheet/WorksheetTypes.h"

#include <QByteArray>
#include <QString>

namespace bw {

// Escapes the five XML specials and drops control characters other than the
// tab, which XML 1.0 does not allow (line breaks therefore vanish).
QString xmlEscape(const QString &text);

// Writes a worksheet as a minimal WordprocessingML package (.docx): six
// parts stored in a ZIP container, A4 portrait, title centred in bold, the
// pinyin of each question centred over its blank.
class DocxWriter {
public:
    static QByteArray build(const WorksheetDocument &document, const IQuestionType &type,
                            bool answers);
};

} // namespace bw
