#include "PinyinTable.h"

#include <QFile>
#include <QStringDecoder>

namespace bw {

namespace {
constexpr std::size_t kCodeUnits = 0x10000;
}

PinyinTable::PinyinTable(QString path)
    : m_path(std::move(path))
{
}

void PinyinTable::ensureLoaded() const
{
    if (!m_loadTried)
        load();
}

qsizetype PinyinTable::size() const
{
    ensureLoaded();
    return m_size;
}

QString PinyinTable::pinyin(QChar ch) const
{
    ensureLoaded();
    if (m_readings.empty())
        return {};
    const Reading &reading = m_readings[ch.unicode()];
    return reading.length ? m_text.mid(reading.offset, reading.length) : QString();
}

bool PinyinTable::load() const
{
    m_loadTried = true;
    m_text.clear();
    m_readings.clear();
    m_size = 0;
    m_loaded = false;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return false;

    // Always UTF-8, whatever the first bytes look like; a leading byte-order
    // mark is dropped, and so is every carriage return, of CRLF rows or not.
    // The readings stay where they are in the decoded text: one allocation
    // for the whole table rather than one per character.
    QStringDecoder utf8(QStringConverter::Utf8);
    m_text = utf8(file.readAll());
    m_text.remove(QLatin1Char('\r'));
    m_readings.resize(kCodeUnits);
    qsizetype start = 0;
    while (start < m_text.size()) {
        qsizetype end = m_text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = m_text.size();
        readRow(start, end);
        start = end + 1;
    }
    m_loaded = true;
    return true;
}

// One row: the key character, a TAB, the reading. Rows whose key is not a
// single UTF-16 unit right before the TAB are skipped, as are comments
// ("#" first) and rows without a reading. A later row for the same key wins.
void PinyinTable::readRow(qsizetype start, qsizetype end) const
{
    const QStringView line = QStringView(m_text).mid(start, end - start);
    if (line.size() < 2 || line[0] == QLatin1Char('#') || line[0] == QLatin1Char('\t')
        || line[1] != QLatin1Char('\t'))
        return;
    const QStringView value = line.mid(2).trimmed();
    if (value.isEmpty())
        return;
    Reading &reading = m_readings[line[0].unicode()];
    if (reading.length == 0)
        ++m_size;
    reading.offset = std::uint32_t(value.data() - m_text.constData());
    reading.length = std::uint32_t(value.size());
}

} // namespace bw
