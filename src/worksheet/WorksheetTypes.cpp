/*
 * Maps the three character class values to their display names; any other int gives an empty text.
 */
#include "worksheet/WorksheetTypes.h"

namespace bw {

QString worksheetCharClassName(int charClass)
{
    switch (charClass) {
    case int(WorksheetCharClass::Writing): return QStringLiteral("会写字");
    case int(WorksheetCharClass::Reading): return QStringLiteral("会认字");
    case int(WorksheetCharClass::Text): return QStringLiteral("课文中字");
    default: return {};
    }
}

} // namespace bw
