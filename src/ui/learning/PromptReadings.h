#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

namespace bw {

class PinyinTable;

// The pinyin shown over each character of a dictation prompt: one entry per
// UTF-16 unit of the word, empty where the table has no reading. Every page
// takes its readings from here, so a reader that knows the right reading of
// a character inside a word only has to be plugged in at this one place.
QStringList promptReadings(const PinyinTable *table, const QString &word);

// The pinyin the recognition page reveals for one character.
QString characterReading(const PinyinTable *table, QChar character);

} // namespace bw
