/*
 * Writes a ZIP archive in memory with every entry stored uncompressed. addFile appends each
 * entry's local header and bytes to m_archive and records its name, CRC, size and offset. finish
 * copies m_archive, then appends a central directory built from those records and the end record.
 * Files added after finish() appear in the next finish().
 */
#include "worksheet/ZipStoreWriter.h"

#include <array>

namespace bw {

namespace {

// Table for the bytewise CRC-32: each entry is the remainder of one byte value after eight
// reflected shift and xor steps.
constexpr std::array<quint32, 256> makeCrcTable()
{
    std::array<quint32, 256> table{};
    for (quint32 n = 0; n < 256; ++n) {
        quint32 c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<quint32, 256> kCrcTable = makeCrcTable();

// Version 2.0, the lowest that covers stored entries.
constexpr quint16 kVersion = 20;
// General purpose flag bit 11: names are UTF-8.
constexpr quint16 kUtf8Names = 0x0800;
// Compression method 0, stored.
constexpr quint16 kStored = 0;

// ZIP fields are little-endian, low byte first.
void put16(QByteArray &out, quint16 v)
{
    const char bytes[2] = {char(v & 0xFF), char(v >> 8)};
    out.append(bytes, 2);
}

void put32(QByteArray &out, quint32 v)
{
    const char bytes[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF),
                           char(v >> 24)};
    out.append(bytes, 4);
}

} // namespace

quint32 crc32(const QByteArray &data)
{
    // Starts with all bits set and inverts at the end; an empty array gives 0.
    quint32 c = 0xFFFFFFFFu;
    for (const char byte : data)
        c = kCrcTable[(c ^ quint8(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

ZipStoreWriter::ZipStoreWriter()
    : ZipStoreWriter(QDateTime::currentDateTime())
{
}

ZipStoreWriter::ZipStoreWriter(const QDateTime &modified)
{
    const QDate date = modified.date();
    const QTime time = modified.time();
    // DOS time packs the hour into bits 11 to 15, minutes into 5 to 10 and seconds halved into 0
    // to 4. For 14:35:48 that is 14*2048 + 35*32 + 24 = 29816; odd seconds round down.
    m_dosTime = quint16(time.hour() * 2048 + time.minute() * 32 + time.second() / 2);
    // DOS date packs years since 1980 into bits 9 to 15, the month into 5 to 8 and the day into 0
    // to 4.
    m_dosDate = quint16((date.year() - 1980) * 512 + date.month() * 32 + date.day());
}

void ZipStoreWriter::addFile(const QString &name, const QByteArray &data)
{
    Entry entry;
    entry.name = name.toUtf8();
    entry.crc = crc32(data);
    // Stored data is the same size compressed and uncompressed, so both size fields get this
    // value.
    entry.size = quint32(data.size());
    // Where this entry's local header starts; the central directory points back to it.
    entry.offset = quint32(m_archive.size());

    // 30 bytes is the fixed part of a local header.
    m_archive.reserve(m_archive.size() + 30 + entry.name.size() + data.size());
    put32(m_archive, 0x04034B50u);
    put16(m_archive, kVersion);
    put16(m_archive, kUtf8Names);
    put16(m_archive, kStored);
    put16(m_archive, m_dosTime);
    put16(m_archive, m_dosDate);
    put32(m_archive, entry.crc);
    put32(m_archive, entry.size);
    put32(m_archive, entry.size);
    put16(m_archive, quint16(entry.name.size()));
    // Extra field length.
    put16(m_archive, 0);
    m_archive.append(entry.name);
    m_archive.append(data);
    m_entries.append(entry);
}

QByteArray ZipStoreWriter::finish()
{
    // The entries written so far stay as they are, so finishing twice gives
    // the same archive.
    QByteArray out;
    // The central directory starts right after the last entry's data.
    const quint32 directoryOffset = quint32(m_archive.size());
    // The directory's fixed part is 46 bytes plus the name; 64 per entry is only a reservation,
    // and 22 is the end record.
    out.reserve(m_archive.size() + m_entries.size() * 64 + 22);
    out.append(m_archive);
    for (const Entry &entry : std::as_const(m_entries)) {
        put32(out, 0x02014B50u);
        put16(out, kVersion); // made by
        put16(out, kVersion); // needed
        put16(out, kUtf8Names);
        put16(out, kStored);
        put16(out, m_dosTime);
        put16(out, m_dosDate);
        put32(out, entry.crc);
        put32(out, entry.size);
        put32(out, entry.size);
        put16(out, quint16(entry.name.size()));
        put16(out, 0); // extra field
        put16(out, 0); // comment
        put16(out, 0); // disk number start
        put16(out, 0); // internal attributes
        put32(out, 0); // external attributes
        put32(out, entry.offset);
        out.append(entry.name);
    }
    const quint32 directorySize = quint32(out.size()) - directoryOffset;

    put32(out, 0x06054B50u);
    put16(out, 0); // this disk
    put16(out, 0); // disk of the central directory
    // Entries on this disk and in total, the same for a single-disk archive.
    put16(out, quint16(m_entries.size()));
    put16(out, quint16(m_entries.size()));
    put32(out, directorySize);
    // The end record ends with an empty comment.
    put32(out, directoryOffset);
    put16(out, 0); // comment
    return out;
}

} // namespace bw
