/*
 * Reads the binary stroke file: a header, an index sorted by code point, a four-byte records size,
 * then one record per character. parse checks the header and the index once and keeps the bytes.
 * find and strokeCount binary-search the index and decode only the one record they need with a
 * RecordReader. The reader remembers its first fault and returns zeros after it, so decoders run
 * on and check failed() only at the end.
 */
#include "StrokeFile.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace bw {

namespace {

constexpr char kMagic[8] = {'B', 'W', 'S', 'T', 'R', 'O', 'K', 'E'};
constexpr quint16 kFormatVersion = 1;
// Header layout: the eight magic bytes, the format version as u16 at 8, the box size as u16 at 10,
// and the entry count as u32 at 12.
constexpr qsizetype kHeaderSize = 16;
// Each index entry holds a code point (u32) and its record's offset (u32), counted from the start
// of the records.
constexpr qsizetype kIndexEntrySize = 8;
constexpr char32_t kLastCodePoint = 0x10FFFF;

// Far above anything in the data (at most 33 strokes, 43 segments to an
// outline, 38 points to a median), and low enough that a damaged count
// cannot ask for much memory.
constexpr quint32 kMaxStrokes = 64;
constexpr quint32 kMaxSegments = 1024;
constexpr quint32 kMaxMedianPoints = 256;
// Coordinates stay near the 1024-unit box; the data itself stays within it
// but for strokes that reach a little past its edges.
constexpr qint32 kMinCoordinate = -1024;
constexpr qint32 kMaxCoordinate = 2048;

// Every fault gives the same message for the user; the detail names the check that failed.
AppError damaged(const QString &detail)
{
    return AppError(ErrorKind::BadData, QStringLiteral("笔画数据已损坏"), detail);
}

// All multi-byte fields are little endian; callers make sure four bytes can be read at the
// pointer.
quint32 readU32(const char *at)
{
    return qFromLittleEndian<quint32>(at);
}

// Reads one record's varints and points, and remembers the first fault.
class RecordReader {
public:
    // The reader does not own the bytes, so the view must outlive it.
    explicit RecordReader(QByteArrayView bytes)
        : m_at(reinterpret_cast<const uchar *>(bytes.data())), m_end(m_at + bytes.size()) {}

    bool failed() const { return m_failed; }
    bool atEnd() const { return m_at == m_end; }

    // Zero counts as damage too, so every record, outline and median has at least one item; a
    // failed count returns 0, so loops over it never run.
    quint32 count(quint32 max)
    {
        const quint32 value = varint();
        if (value == 0 || value > max)
            m_failed = true;
        return m_failed ? 0 : value;
    }

    // A point given as the difference from the one before.
    QPointF nextPoint()
    {
        // Example: after restartPoints, varints 6 and 3 decode to deltas 3 and -2, giving (3, -2).
        // A point out of range still comes back, but marks the reader failed.
        m_x += zigzag(varint());
        m_y += zigzag(varint());
        if (m_x < kMinCoordinate || m_x > kMaxCoordinate || m_y < kMinCoordinate
            || m_y > kMaxCoordinate)
            m_failed = true;
        return QPointF(m_x, m_y);
    }

    void restartPoints() { m_x = m_y = 0; }
    void fail() { m_failed = true; }

    // Returns the next size bytes, or nullptr and a failure if fewer are left or a fault came
    // earlier.
    const uchar *take(qsizetype size)
    {
        if (m_failed || m_end - m_at < size) {
            m_failed = true;
            return nullptr;
        }
        const uchar *start = m_at;
        m_at += size;
        return start;
    }

private:
    quint32 varint()
    {
        quint32 value = 0;
        // Seven bits per byte, low group first, and 0x80 means more follows. For example, bytes
        // 0xAC 0x02 give 44 + 2 * 128 = 300. A fifth byte that still has 0x80 set is a fault.
        for (int shift = 0; shift < 35; shift += 7) {
            if (m_failed || m_at == m_end) {
                m_failed = true;
                return 0;
            }
            const uchar byte = *m_at++;
            value |= quint32(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                return value;
        }
        m_failed = true;
        return 0;
    }

    static qint32 zigzag(quint32 value)
    {
        // Maps 0, 1, 2, 3, 4 to 0, -1, 1, -2, 2.
        return qint32(value >> 1) ^ -qint32(value & 1);
    }

    const uchar *m_at;
    const uchar *m_end;
    qint32 m_x = 0;
    qint32 m_y = 0;
    bool m_failed = false;
};

// Two-bit segment codes; the fourth code, 3, is a fault.
enum SegmentKind { Line = 0, Quadratic = 1, Cubic = 2 };

QPainterPath readOutline(RecordReader &reader)
{
    const quint32 segments = reader.count(kMaxSegments);
    // Kinds are packed four to a byte, so five segments take 2 bytes.
    const uchar *kinds = reader.take((segments + 3) / 4);
    QPainterPath path;
    if (reader.failed())
        return path;
    reader.restartPoints();
    // The first point starts the outline. After it, each line adds 1 point, each quadratic adds 2
    // and each cubic adds 3.
    path.moveTo(reader.nextPoint());
    for (quint32 n = 0; n < segments && !reader.failed(); ++n) {
        // Segment n's kind sits in bits 2 * (n % 4) of byte n / 4; for example, segment 5 is in
        // bits 2-3 of byte 1.
        switch ((kinds[n / 4] >> (2 * (n % 4))) & 3) {
        case Line:
            path.lineTo(reader.nextPoint());
            break;
        case Quadratic: {
            const QPointF control = reader.nextPoint();
            path.quadTo(control, reader.nextPoint());
            break;
        }
        case Cubic: {
            const QPointF first = reader.nextPoint();
            const QPointF second = reader.nextPoint();
            path.cubicTo(first, second, reader.nextPoint());
            break;
        }
        default:
            // The failure this sets makes find reject the whole character.
            reader.fail();
            return {};
        }
    }
    path.closeSubpath();
    return path;
}

QPolygonF readMedian(RecordReader &reader)
{
    const quint32 points = reader.count(kMaxMedianPoints);
    QPolygonF median;
    median.reserve(points);
    reader.restartPoints();
    for (quint32 n = 0; n < points && !reader.failed(); ++n)
        median.append(reader.nextPoint());
    return median;
}

} // namespace

Result<StrokeFile> StrokeFile::parse(QByteArray bytes)
{
    // Even an empty index needs the header plus the four-byte records size after it.
    if (bytes.size() < kHeaderSize + 4 || std::memcmp(bytes.constData(), kMagic, sizeof kMagic) != 0)
        return Result<StrokeFile>::failure(damaged(QStringLiteral("no stroke data header")));
    const char *data = bytes.constData();
    const quint16 version = qFromLittleEndian<quint16>(data + 8);
    const quint16 box = qFromLittleEndian<quint16>(data + 10);
    if (version != kFormatVersion || box != CharacterStrokes::kBoxSize)
        return Result<StrokeFile>::failure(damaged(
            QStringLiteral("stroke data version %1, box %2").arg(version).arg(box)));

    StrokeFile file;
    file.m_count = readU32(data + 12);
    const qsizetype indexEnd = kHeaderSize + file.m_count * kIndexEntrySize;
    // Dividing instead of multiplying keeps a huge count from overflowing. For example, a 100-byte
    // file allows at most (100 - 20) / 8 = 10 entries.
    if (file.m_count > (bytes.size() - kHeaderSize - 4) / kIndexEntrySize)
        return Result<StrokeFile>::failure(damaged(QStringLiteral("index beyond the end")));
    file.m_recordsStart = indexEnd + 4;
    file.m_recordsSize = readU32(data + indexEnd);
    // The records must fill the rest of the file exactly.
    if (file.m_recordsSize != bytes.size() - file.m_recordsStart)
        return Result<StrokeFile>::failure(damaged(QStringLiteral("records of the wrong size")));

    // Code points strictly ascending, offsets ascending within the records.
    quint32 previousOffset = 0;
    for (qsizetype i = 0; i < file.m_count; ++i) {
        const char *entry = data + kHeaderSize + i * kIndexEntrySize;
        const quint32 codePoint = readU32(entry);
        const quint32 offset = readU32(entry + 4);
        const bool ordered = i == 0 || codePoint > readU32(entry - kIndexEntrySize);
        // Offsets may repeat or equal the records size, but never go down. This keeps each
        // record's end at or past its begin in record().
        if (!ordered || codePoint > kLastCodePoint || offset < previousOffset
            || offset > quint32(file.m_recordsSize))
            return Result<StrokeFile>::failure(damaged(QStringLiteral("index entry %1").arg(i)));
        previousOffset = offset;
    }
    // Bytes move in only after every check. Record views point into them, so they stay valid only
    // as long as this StrokeFile.
    file.m_bytes = std::move(bytes);
    return Result<StrokeFile>::success(std::move(file));
}

char32_t StrokeFile::characterAt(qsizetype index) const
{
    if (index < 0 || index >= m_count)
        return 0;
    return readU32(m_bytes.constData() + kHeaderSize + index * kIndexEntrySize);
}

qsizetype StrokeFile::recordIndex(char32_t character) const
{
    // Relies on the code points being strictly ascending, which parse checked; returns -1 when the
    // character is absent.
    qsizetype low = 0;
    qsizetype high = m_count;
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        const char32_t atMiddle = characterAt(middle);
        if (atMiddle == character)
            return middle;
        if (atMiddle < character)
            low = middle + 1;
        else
            high = middle;
    }
    return -1;
}

QByteArrayView StrokeFile::record(qsizetype index) const
{
    // The caller must pass an index in 0 .. m_count - 1; nothing is checked here.
    const char *entry = m_bytes.constData() + kHeaderSize + index * kIndexEntrySize;
    const quint32 begin = readU32(entry + 4);
    // A record ends where the next one begins; the last runs to the end of the records.
    const quint32 end = index + 1 < m_count ? readU32(entry + kIndexEntrySize + 4)
                                            : quint32(m_recordsSize);
    return QByteArrayView(m_bytes.constData() + m_recordsStart + begin, end - begin);
}

int StrokeFile::strokeCount(char32_t character) const
{
    const qsizetype index = recordIndex(character);
    if (index < 0)
        return 0;
    RecordReader reader(record(index));
    // Reads only the leading count, not the strokes themselves, so a damaged stroke later in the
    // record still counts.
    const quint32 strokes = reader.count(kMaxStrokes);
    return reader.failed() ? 0 : int(strokes);
}

std::optional<CharacterStrokes> StrokeFile::find(char32_t character) const
{
    const qsizetype index = recordIndex(character);
    if (index < 0)
        return std::nullopt;
    RecordReader reader(record(index));
    CharacterStrokes strokes;
    strokes.character = character;
    const quint32 count = reader.count(kMaxStrokes);
    strokes.outlines.reserve(count);
    strokes.medians.reserve(count);
    // Each stroke is its outline followed by its median.
    for (quint32 n = 0; n < count && !reader.failed(); ++n) {
        strokes.outlines.append(readOutline(reader));
        strokes.medians.append(readMedian(reader));
    }
    // A fault or leftover bytes reject the whole character, so no partial strokes are returned.
    if (reader.failed() || !reader.atEnd())
        return std::nullopt;
    return strokes;
}

} // namespace bw
