#pragma once

#include <QChar>
#include <QHash>
#include <QString>
#include <QStringList>

namespace bw {

class PinyinTable;

// The pinyin of words and short phrases: one reading per character, chosen
// by the word the character stands in (长 in 长城 is cháng, in 校长 zhǎng).
// Words are matched longest first against a table of the words whose reading
// differs from the characters' own ("word-pinyin.tsv"); characters no word
// covers take their reading from the character table, corrected by a few
// rules for particles and the like (see PinyinContextRules).
//
// The word file is read on first use, so creating the object costs nothing
// at start-up. GUI thread only.
class WordPinyin {
public:
    // The character table is not owned and may be null (no fallback then).
    explicit WordPinyin(const PinyinTable *characters,
                        QString path = QStringLiteral(":/pinyin/word-pinyin.tsv"));

    // Reads the word file now instead of on first use. False when it cannot
    // be opened; the layer then reads every character on its own.
    bool load() const;
    bool isLoaded() const;

    // One reading per UTF-16 unit of text, empty where there is none
    // (punctuation, Latin letters, characters outside the tables).
    QStringList readings(const QString &text) const;
    // The reading of the character at index within text; empty when index is
    // outside it.
    QString readingAt(const QString &text, qsizetype index) const;
    // Every reading of ch in use, most common first: several for a
    // polyphonic character, the table's one otherwise, none when unknown.
    QStringList characterReadings(QChar ch) const;
    // characterReadings joined for display, e.g. "cháng · zhǎng".
    QString characterReadingsText(QChar ch) const;

    qsizetype wordCount() const;

private:
    void ensureLoaded() const;
    // Length of the longest word starting at from, 0 when none does.
    qsizetype matchAt(const QString &text, qsizetype from, QString *wordReadings) const;
    QString characterReading(QChar ch) const;

    const PinyinTable *m_characters = nullptr;
    QString m_path;
    // Filled on first use; the public interface stays const.
    mutable bool m_loadTried = false;
    mutable bool m_loaded = false;
    mutable QHash<QString, QString> m_words; // word -> its readings, separated by spaces
    mutable QHash<QChar, QStringList> m_polyphones;
    mutable qsizetype m_longestWord = 0;
};

} // namespace bw
