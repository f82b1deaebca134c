#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace bw::server {

// Reads a body sent with "Transfer-Encoding: chunked": hexadecimal chunk
// sizes (extensions ignored), the chunks, the final empty chunk and any
// trailer fields, which are dropped.
class ChunkedBodyDecoder {
public:
    enum class Status { NeedMore, Done, Malformed };

    // Appends the data found in input to body; consumed tells how many bytes
    // of input were used (the rest belongs to the next request once Done).
    Status feed(QByteArrayView input, QByteArray &body, qsizetype &consumed);

private:
    enum class Stage { Size, Data, DataEnd, Trailer };

    // One line ending in LF from input, kept across calls while incomplete.
    bool takeLine(QByteArrayView input, qsizetype &pos, QByteArray &line);

    Stage m_stage = Stage::Size;
    qint64 m_left = 0;
    QByteArray m_line;
    qsizetype m_trailerBytes = 0;
};

} // namespace bw::server
