/*
 * Packs book lists for storage and replies. The text is deflated raw and left open after a sync
 * flush, and is kept with its CRC-32, its length and a BLAKE2b digest of the compressed bytes.
 * gzipAround then frames a gzip member around the saved bytes using two stored blocks and a
 * trailer whose CRC is combined, with no new compression. unpackBookList inflates into a buffer of
 * the recorded size and checks it against the CRC. gzipBytes and gunzipBytes are plain one-shot
 * gzip for other data.
 */
#include "server/PackedBookList.h"

#include <sodium.h>
#include <zlib.h>

namespace bw::server {

namespace {

// Fast: a save compresses its list once, on the request's way in.
constexpr int kLevel = 1;
// Negative window bits select raw deflate with a 32 KiB window and no wrapper; adding 16 selects
// the gzip header and trailer.
constexpr int kRawWindowBits = -15;
constexpr int kGzipWindowBits = 16 + 15;

AppError damaged()
{
    return AppError(ErrorKind::Storage, QStringLiteral("保存的书目已损坏，无法读取"));
}

// A crc of 0 starts a new checksum; passing an earlier value continues it over the next bytes.
quint32 crcOf(QByteArrayView bytes, uLong crc = 0)
{
    return quint32(::crc32_z(crc, reinterpret_cast<const Bytef *>(bytes.data()), size_t(bytes.size())));
}

void appendLittleEndian32(QByteArray &out, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// A deflate block that holds bytes as they are (at most 65535 of them).
void appendStoredBlock(QByteArray &out, QByteArrayView bytes, bool final)
{
    // The header byte sets BFINAL in bit 0, and its zero type bits mean "stored". Because the
    // stream is byte aligned, the padding bits that follow are also in this byte. LEN and its
    // ones' complement NLEN follow, low byte first.
    out.append(char(final ? 1 : 0));
    const auto length = quint16(bytes.size());
    out.append(char(length & 0xFF));
    out.append(char(length >> 8));
    out.append(char(~length & 0xFF));
    out.append(char((~length >> 8) & 0xFF));
    out.append(bytes.data(), bytes.size());
}

// Gzip ID bytes, method 8 (deflate), no flags, zero modification time, no extra flags, and OS 255
// (unknown).
const char kGzipHeader[10] = {'\x1f', '\x8b', 8, 0, 0, 0, 0, 0, 0, '\xff'};

} // namespace

QByteArray PackedBookList::entityTag() const
{
    // The first 16 digest bytes become 32 hex characters inside double quotes.
    return '"' + digest.left(16).toHex() + '"';
}

PackedBookList packBookList(QByteArrayView text)
{
    PackedBookList packed;
    packed.size = text.size();
    packed.crc = crcOf(text);

    z_stream stream = {};
    deflateInit2(&stream, kLevel, Z_DEFLATED, kRawWindowBits, 8, Z_DEFAULT_STRATEGY);
    // The extra bytes beyond deflateBound leave room for the flush's empty stored block. A single
    // deflate call is then enough.
    packed.deflated.resize(qsizetype(deflateBound(&stream, uLong(text.size()))) + 16);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
    stream.avail_in = uInt(text.size());
    stream.next_out = reinterpret_cast<Bytef *>(packed.deflated.data());
    stream.avail_out = uInt(packed.deflated.size());
    // A sync flush ends the stream on a byte boundary with no final block.
    deflate(&stream, Z_SYNC_FLUSH);
    packed.deflated.resize(packed.deflated.size() - qsizetype(stream.avail_out));
    deflateEnd(&stream);
    packed.deflated.squeeze();

    // The compressed stream stands for the text (inflating it gives the text
    // back), and it is a fraction of its size: hashing it is what makes
    // checking a large save cheap.
    packed.digest.resize(crypto_generichash_BYTES);
    crypto_generichash(reinterpret_cast<unsigned char *>(packed.digest.data()), size_t(packed.digest.size()),
                       reinterpret_cast<const unsigned char *>(packed.deflated.data()),
                       size_t(packed.deflated.size()), nullptr, 0);
    return packed;
}

Result<QByteArray> unpackBookList(const PackedBookList &packed)
{
    // The output buffer is exactly the recorded size, so too little or too much data both count as
    // damage.
    QByteArray text(packed.size, Qt::Uninitialized);
    z_stream stream = {};
    inflateInit2(&stream, kRawWindowBits);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.deflated.data()));
    stream.avail_in = uInt(packed.deflated.size());
    stream.next_out = reinterpret_cast<Bytef *>(text.data());
    stream.avail_out = uInt(text.size());
    // Without a final block inflate never reports Z_STREAM_END, so Z_OK and Z_BUF_ERROR are both
    // normal stops. Completeness is judged from the buffers and the CRC instead.
    const int status = inflate(&stream, Z_SYNC_FLUSH);
    const bool complete = stream.avail_out == 0 && stream.avail_in == 0;
    inflateEnd(&stream);
    if ((status != Z_OK && status != Z_BUF_ERROR) || !complete || crcOf(text) != packed.crc)
        return Result<QByteArray>::failure(damaged());
    return Result<QByteArray>::success(text);
}

QByteArray gzipAround(QByteArrayView prefix, const PackedBookList &packed, QByteArrayView suffix)
{
    QByteArray out;
    // Room for the 10-byte header, a 5-byte header for each of the two stored blocks, and the
    // 8-byte trailer.
    out.reserve(10 + prefix.size() + 5 + packed.deflated.size() + suffix.size() + 5 + 8);
    out.append(kGzipHeader, sizeof kGzipHeader);
    appendStoredBlock(out, prefix, false);
    out.append(packed.deflated);
    appendStoredBlock(out, suffix, true);
    // crc32_combine joins the CRCs of adjacent pieces given the second piece's length, so the
    // stored text is never read again to checksum the reply.
    uLong crc = ::crc32_combine(crcOf(prefix), packed.crc, z_off_t(packed.size));
    crc = ::crc32_combine(crc, crcOf(suffix), z_off_t(suffix.size()));
    appendLittleEndian32(out, quint32(crc));
    // ISIZE is the total length modulo 2^32, as quint32 truncation gives it.
    appendLittleEndian32(out, quint32(prefix.size() + packed.size + suffix.size()));
    return out;
}

QByteArray gzipBytes(QByteArrayView bytes)
{
    z_stream stream = {};
    deflateInit2(&stream, kLevel, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&stream, uLong(bytes.size()))) + 32, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    // The buffer holds at least deflateBound bytes, so one Z_FINISH call completes the member.
    deflate(&stream, Z_FINISH);
    out.resize(out.size() - qsizetype(stream.avail_out));
    deflateEnd(&stream);
    return out;
}

QByteArray gunzipBytes(QByteArrayView gzip, qint64 expectedSize)
{
    QByteArray out(expectedSize, Qt::Uninitialized);
    z_stream stream = {};
    inflateInit2(&stream, kGzipWindowBits);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(gzip.data()));
    stream.avail_in = uInt(gzip.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int status = inflate(&stream, Z_FINISH);
    // The stream must end and fill the buffer exactly. Data that inflates shorter stops at the
    // stream end with room left, and data that inflates longer fills the buffer before the end;
    // both give an empty result.
    const bool complete = status == Z_STREAM_END && stream.avail_out == 0;
    inflateEnd(&stream);
    return complete ? out : QByteArray();
}

} // namespace bw::server
