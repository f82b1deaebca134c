/*
 * Decodes a chunked transfer body incrementally, with a stage machine over sizes, chunk data, data
 * endings and trailer lines. Input may arrive split anywhere across feed calls: takeLine keeps a
 * partial line in m_line between calls, and m_left holds the chunk bytes still owed. Lines may end
 * in LF or CRLF. feed stops right after the blank line that ends the trailer, reporting Done and
 * how far it read, so the caller keeps the remaining bytes for the next request.
 */
#include "server/ChunkedBodyDecoder.h"

#include <algorithm>

namespace bw::server {

namespace {

// Caps on one size line and on all trailer bytes together, so an endless line or trailer is
// refused rather than buffered.
constexpr qsizetype kMaxLineBytes = 4096;
constexpr qsizetype kMaxTrailerBytes = 16 * 1024;

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The size at the start of a chunk-size line; -1 when it is not one.
qint64 chunkSize(QByteArrayView line)
{
    // The LF was already removed by takeLine; only a CR may remain.
    if (line.endsWith('\r'))
        line.chop(1);
    qint64 size = 0;
    qsizetype digits = 0;
    for (; digits < line.size(); ++digits) {
        const int value = hexDigit(line.at(digits));
        if (value < 0)
            break;
        // At most 15 hex digits, so the size stays below 16^15 = 2^60 and size * 16 cannot
        // overflow; a 16th digit, leading zeros included, makes the line invalid.
        if (digits >= 15)
            return -1;
        size = size * 16 + value;
    }
    if (digits == 0)
        return -1;
    const QByteArrayView rest = line.sliced(digits);
    // After the digits only an extension (';') or blanks may follow; "1A;x=y" gives 26, "1G" gives
    // -1.
    if (!rest.isEmpty() && rest.front() != ';' && rest.front() != ' ' && rest.front() != '\t')
        return -1;
    return size;
}

} // namespace

bool ChunkedBodyDecoder::takeLine(QByteArrayView input, qsizetype &pos, QByteArray &line)
{
    const qsizetype lf = input.indexOf('\n', pos);
    const qsizetype end = lf < 0 ? input.size() : lf;
    // Bytes up to the LF are added to any partial line kept from earlier calls; the LF itself is
    // dropped, a CR is kept.
    m_line.append(input.sliced(pos, end - pos));
    pos = lf < 0 ? input.size() : lf + 1;
    // Without an LF the whole rest of the input has been absorbed into m_line.
    if (lf < 0)
        return false;
    line = m_line;
    m_line.clear();
    return true;
}

ChunkedBodyDecoder::Status ChunkedBodyDecoder::feed(QByteArrayView input, QByteArray &body,
                                                    qsizetype &consumed)
{
    qsizetype pos = 0;
    const auto result = [&](Status status) {
        consumed = pos;
        return status;
    };
    while (pos < input.size()) {
        switch (m_stage) {
        case Stage::Size: {
            QByteArray line;
            if (!takeLine(input, pos, line))
                return result(m_line.size() > kMaxLineBytes ? Status::Malformed : Status::NeedMore);
            // The same limit for a line that arrived whole, or the verdict
            // would depend on how the bytes were split across reads.
            if (line.size() > kMaxLineBytes)
                return result(Status::Malformed);
            m_left = chunkSize(line);
            if (m_left < 0)
                return result(Status::Malformed);
            // A zero size is the last chunk: it has no data and goes straight to the trailer.
            m_stage = m_left == 0 ? Stage::Trailer : Stage::Data;
            break;
        }
        case Stage::Data: {
            // Takes what is owed or what is left of this input, whichever is less; e.g. 10 owed
            // with 4 bytes left takes 4, leaves 6 owed and stays in Data.
            const qsizetype take = qsizetype(std::min<qint64>(m_left, input.size() - pos));
            body.append(input.sliced(pos, take));
            pos += take;
            m_left -= take;
            if (m_left == 0)
                m_stage = Stage::DataEnd;
            break;
        }
        case Stage::DataEnd: {
            QByteArray line;
            if (!takeLine(input, pos, line))
                return result(m_line.size() > 1 ? Status::Malformed : Status::NeedMore);
            if (line != "\r" && !line.isEmpty())
                return result(Status::Malformed);
            m_stage = Stage::Size;
            break;
        }
        case Stage::Trailer: {
            QByteArray line;
            const qsizetype before = pos;
            const bool complete = takeLine(input, pos, line);
            // Counts every trailer byte, LFs included, across all trailer lines and calls.
            m_trailerBytes += pos - before;
            if (m_trailerBytes > kMaxTrailerBytes)
                return result(Status::Malformed);
            if (!complete)
                return result(Status::NeedMore);
            // The blank line ends the body; other trailer lines are discarded and reading goes on.
            if (line.isEmpty() || line == "\r")
                return result(Status::Done);
            break;
        }
        }
    }
    // The input ran out before Done; all of it was consumed.
    return result(Status::NeedMore);
}

} // namespace bw::server
