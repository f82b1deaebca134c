#pragma once

// Word banks written as one line for table-driven tests: characters in code
// order, "春=春天/春风;秋=秋天".

#include "ai/AiWordBank.h"

#include <QStringList>
#include <algorithm>

namespace bw::test {

inline QString bankText(const AiWordBank &bank)
{
    QList<QChar> keys = bank.words.keys();
    std::sort(keys.begin(), keys.end());
    QStringList entries;
    for (const QChar ch : keys)
        entries.append(QString(ch) + QLatin1Char('=') + bank.words.value(ch).join(QLatin1Char('/')));
    return entries.join(QLatin1Char(';'));
}

} // namespace bw::test
