#include "ui/learning/PromptReadings.h"

#include "app/PinyinTable.h"

namespace bw {

QString characterReading(const PinyinTable *table, QChar character)
{
    return table ? table->pinyin(character) : QString();
}

QStringList promptReadings(const PinyinTable *table, const QString &word)
{
    QStringList readings;
    readings.reserve(word.size());
    for (const QChar c : word)
        readings.append(characterReading(table, c));
    return readings;
}

} // namespace bw
