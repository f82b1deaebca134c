/*
 * Resolves the pinyin for practice prompts. Word readings are preferred and the per-character
 * table is the fallback; either source may be missing.
 */
#include "ui/learning/PromptReadings.h"

#include "app/PinyinTable.h"
#include "app/context/AppContext.h"
#include "app/WordPinyin.h"

namespace bw {

PinyinSources pinyinSources(const AppContext &context)
{
    return {context.wordPinyin.get(), context.pinyin.get()};
}

QString characterReading(const PinyinSources &sources, QChar character)
{
    if (sources.words) {
        const QString readings = sources.words->characterReadingsText(character);
        // An empty result from the word readings falls through to the character table.
        if (!readings.isEmpty())
            return readings;
    }
    return sources.characters ? sources.characters->pinyin(character) : QString();
}

QStringList promptReadings(const PinyinSources &sources, const QString &word)
{
    // When word readings exist, their result is returned as is, with no per-character fallback for
    // entries they leave empty.
    if (sources.words)
        return sources.words->readings(word);
    QStringList readings;
    readings.reserve(word.size());
    // The loop walks UTF-16 units, giving one entry per unit; a null table makes every entry
    // empty.
    for (const QChar c : word)
        readings.append(sources.characters ? sources.characters->pinyin(c) : QString());
    return readings;
}

} // namespace bw
