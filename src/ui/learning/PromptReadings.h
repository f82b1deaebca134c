#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

namespace bw {

struct AppContext;
class PinyinTable;
class WordPinyin;

// Where the practice pages take their pinyin from: the word readings when the
// application has them (长 in 长城 is cháng, in 校长 zhǎng), else the
// character table. Either may be null.
struct PinyinSources {
    const WordPinyin *words = nullptr;
    const PinyinTable *characters = nullptr;
};

// The application's word readings and character table.
PinyinSources pinyinSources(const AppContext &context);

// The pinyin shown over each character of a dictation prompt: one entry per
// UTF-16 unit of the word, empty where there is no reading.
QStringList promptReadings(const PinyinSources &sources, const QString &word);

// The pinyin the recognition page reveals for a character on its own: every
// reading of a polyphonic character ("cháng · zhǎng"), else its one reading.
QString characterReading(const PinyinSources &sources, QChar character);

} // namespace bw
