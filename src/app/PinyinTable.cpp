#include "PinyinTable.h"

#include <QFile>
#include <QTextStream>

namespace bw {

PinyinTable::PinyinTable(QString path)
    : m_path(std::move(path))
{
}

bool PinyinTable::load()
{
    m_map.clear();
    m_loaded = false;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    m_map.reserve(27000);

    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    in.setAutoDetectUnicode(false); // always UTF-8, whatever the first bytes look like
    QString line;
    while (in.readLineInto(&line)) {
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        if (tab != 1) // no TAB, TAB first, or a key longer than one unit
            continue;
        const QString value = line.mid(tab + 1).trimmed();
        if (!value.isEmpty())
            m_map.insert(line.at(0), value);
    }
    m_loaded = true;
    return true;
}

} // namespace bw
