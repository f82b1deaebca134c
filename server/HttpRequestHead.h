#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

namespace bw::server {

// The request line and header fields of one HTTP/1.x request, checked and
// read before any of its body is.
struct HttpRequestHead {
    QByteArray method;
    QByteArray target;                     // as sent
    QString path;                          // decoded, without the query
    int minorVersion = 1;                  // HTTP/1.minorVersion
    QHash<QByteArray, QByteArray> headers; // names in lower case; repeats joined with ", "
    qint64 contentLength = 0;
    bool chunked = false;
    bool keepAlive = true;
    bool expectsContinue = false;

    QByteArray header(const QByteArray &lowerCaseName) const { return headers.value(lowerCaseName); }
    bool hasBody() const { return chunked || contentLength > 0; }
};

// Why a head is refused: the status to answer with and the message for the
// reply envelope.
struct HttpHeadProblem {
    int status = 0; // 0: no problem
    QString message;
};

inline constexpr qsizetype kMaxHeadBytes = 64 * 1024;
inline constexpr int kMaxHeaderFields = 100;

// Parses a head without its final empty line. Lines end in CRLF or a bare
// LF; a CR anywhere else, control bytes in names or values, folded lines,
// a malformed or conflicting Content-Length, a transfer coding other than
// plain "chunked", and protocol versions other than 1.x are refused.
HttpHeadProblem parseRequestHead(QByteArrayView bytes, HttpRequestHead &head);

// Where the head that starts at the beginning of bytes ends (the index just
// past its empty line), -1 when it is not complete yet.
qsizetype findHeadEnd(QByteArrayView bytes);

} // namespace bw::server
