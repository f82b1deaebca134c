/*
 * Gives each UTF-16 unit of a text one pinyin reading. The word file is read into two hashes:
 * words to their space-separated readings, and single characters to all their readings. readings
 * walks the text, taking the longest listed word at each position and otherwise the character
 * table's reading, then passes the word coverage to applyContextRules. readings, characterReadings
 * and wordCount call ensureLoaded, so the file is opened at most once unless load is called
 * directly.
 */
#include "app/WordPinyin.h"

#include "app/PinyinContextRules.h"
#include "app/PinyinTable.h"

#include <QFile>
#include <QStringTokenizer>

#include <algorithm>

namespace bw {

namespace {

const QString kReadingSeparator = QStringLiteral(" · ");

} // namespace

WordPinyin::WordPinyin(const PinyinTable *characters, QString path)
    : m_characters(characters)
    , m_path(std::move(path))
{
}

bool WordPinyin::load() const
{
    // Tried is set before the open, so a missing file is not reopened by every later ensureLoaded.
    // The clears let a direct second load replace the tables instead of adding to them.
    m_loadTried = true;
    m_loaded = false;
    m_words.clear();
    m_polyphones.clear();
    m_longestWord = 0;

    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString content = QString::fromUtf8(file.readAll());
    m_words.reserve(9000);

    // Rows are "key<TAB>readings": a word with one reading per character, or
    // a single character with all its readings, most common first.
    for (const QStringView line : QStringTokenizer(content, u'\n')) {
        const QStringView row = line.trimmed();
        const qsizetype tab = row.indexOf(u'\t');
        if (row.isEmpty() || row.startsWith(u'#') || tab < 1)
            continue;
        const QStringView key = row.first(tab);
        const QStringView value = row.sliced(tab + 1).trimmed();
        if (value.isEmpty())
            continue;
        if (key.size() == 1) {
            m_polyphones.insert(key.at(0), value.toString().split(u' ', Qt::SkipEmptyParts));
        } else if (value.count(u' ') + 1 == key.size() && !value.contains(QStringLiteral("  "))) {
            m_words.insert(key.toString(), value.toString());
            m_longestWord = std::max(m_longestWord, key.size());
        }
    }
    m_loaded = true;
    return true;
}

bool WordPinyin::isLoaded() const
{
    return m_loaded;
}

void WordPinyin::ensureLoaded() const
{
    if (!m_loadTried)
        load();
}

qsizetype WordPinyin::wordCount() const
{
    ensureLoaded();
    return m_words.size();
}

QString WordPinyin::characterReading(QChar ch) const
{
    return m_characters ? m_characters->pinyin(ch) : QString();
}

qsizetype WordPinyin::matchAt(const QString &text, qsizetype from, QString *wordReadings) const
{
    // Lengths run down from the longest word, capped at what is left of the text, to 2, so the
    // longest match wins. With m_longestWord 4 and 3 units left, it tries 3, then 2. Single
    // characters are never looked up here.
    for (qsizetype length = std::min(m_longestWord, text.size() - from); length >= 2; --length) {
        const auto found = m_words.constFind(text.mid(from, length));
        if (found != m_words.constEnd()) {
            *wordReadings = found.value();
            return length;
        }
    }
    return 0;
}

QStringList WordPinyin::readings(const QString &text) const
{
    ensureLoaded();
    QStringList result;
    result.reserve(text.size());
    QList<bool> coveredByWord(text.size(), false);
    QString wordReadings;
    for (qsizetype i = 0; i < text.size();) {
        if (const qsizetype length = matchAt(text, i, &wordReadings)) {
            // Load kept only rows with one reading per character, so this adds exactly length
            // entries and result stays index-aligned with text.
            result.append(wordReadings.split(u' '));
            std::fill_n(coveredByWord.begin() + i, length, true);
            i += length;
        } else {
            result.append(characterReading(text.at(i)));
            ++i;
        }
    }
    applyContextRules(text, coveredByWord, result);
    return result;
}

QString WordPinyin::readingAt(const QString &text, qsizetype index) const
{
    if (index < 0 || index >= text.size())
        return {};
    // Computes the whole text's readings, because a word may begin before index.
    return readings(text).at(index);
}

QStringList WordPinyin::characterReadings(QChar ch) const
{
    ensureLoaded();
    const auto found = m_polyphones.constFind(ch);
    if (found != m_polyphones.constEnd())
        return found.value();
    const QString reading = characterReading(ch);
    return reading.isEmpty() ? QStringList() : QStringList{reading};
}

QString WordPinyin::characterReadingsText(QChar ch) const
{
    return characterReadings(ch).join(kReadingSeparator);
}

} // namespace bw
