#pragma once

#include <QChar>
#include <QString>

#include <cstdint>
#include <vector>

namespace bw {

// Character → one tone-marked reading, read once from a TAB-separated text
// file (normally the resource ":/pinyin/pinyin.tsv").
class PinyinTable {
public:
    explicit PinyinTable(QString path);

    // True when the file was opened and read to its end.
    bool load();
    bool isLoaded() const { return m_loaded; }
    QString pinyin(QChar ch) const;
    qsizetype size() const { return m_size; }

private:
    // Where a character's reading lies in the file's text.
    struct Reading {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
    };

    void readRow(qsizetype start, qsizetype end);

    QString m_path;
    QString m_text;                 // the whole file, decoded
    std::vector<Reading> m_readings; // indexed by UTF-16 code unit; empty until loaded
    qsizetype m_size = 0;
    bool m_loaded = false;
};

} // namespace bw
