#pragma once

#include <QChar>
#include <QHash>
#include <QString>

namespace bw {

// Character → one tone-marked reading, read once from a TAB-separated text
// file (normally the resource ":/pinyin/pinyin.tsv").
class PinyinTable {
public:
    explicit PinyinTable(QString path);

    // True when the file was opened and read to its end.
    bool load();
    bool isLoaded() const { return m_loaded; }
    QString pinyin(QChar ch) const { return m_map.value(ch); }
    qsizetype size() const { return m_map.size(); }

private:
    QString m_path;
    QHash<QChar, QString> m_map;
    bool m_loaded = false;
};

} // namespace bw
