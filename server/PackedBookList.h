#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QByteArrayView>

namespace bw::server {

// A book list as the store keeps it: the JSON array text compressed into a
// raw deflate stream that ends on a byte boundary without a final block, so
// that a gzip reply can be framed around it without compressing again.
struct PackedBookList {
    QByteArray deflated;
    quint32 crc = 0;   // CRC-32 of the text
    qint64 size = 0;   // bytes of the text
    // BLAKE2b-256 of the deflated stream: lists are equal when their digests
    // are (a list stored by another zlib version may differ once: it is then
    // saved as a new version although its text is the same).
    QByteArray digest;

    // Quoted, for the ETag header.
    QByteArray entityTag() const;
};

PackedBookList packBookList(QByteArrayView text);
// The text again; fails when the stored bytes are damaged.
Result<QByteArray> unpackBookList(const PackedBookList &packed);

// The gzip member of prefix + packed text + suffix (prefix and suffix short).
QByteArray gzipAround(QByteArrayView prefix, const PackedBookList &packed, QByteArrayView suffix);
QByteArray gzipBytes(QByteArrayView bytes);
// Whole gzip data back to its bytes; empty on damage.
QByteArray gunzipBytes(QByteArrayView gzip, qint64 expectedSize);

} // namespace bw::server
