#pragma once

#include <QChar>
#include <QString>

#include <cstdint>
#include <vector>

namespace bw {

// Character → one tone-marked reading, read from a TAB-separated text file
// (normally the resource ":/pinyin/pinyin.tsv") on first use, so creating
// the table costs nothing at start-up. GUI thread only.
class PinyinTable {
public:
    explicit PinyinTable(QString path);

    // Reads the file now instead of on first use. True when the file was
    // opened and read to its end.
    bool load() const;
    bool isLoaded() const { return m_loaded; }
    QString pinyin(QChar ch) const;
    qsizetype size() const;

private:
    // Where a character's reading lies in the file's text.
    struct Reading {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
    };

    void ensureLoaded() const;
    void readRow(qsizetype start, qsizetype end) const;

    QString m_path;
    // Filled on first use; the public interface stays const.
    mutable QString m_text;                 // the whole file, decoded
    mutable std::vector<Reading> m_readings; // indexed by UTF-16 code unit; empty until loaded
    mutable qsizetype m_size = 0;
    mutable bool m_loadTried = false;
    mutable bool m_loaded = false;
};

} // namespace bw
