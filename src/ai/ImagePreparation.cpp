/*
 * Turns a picture source into bytes for an AI request. For a file, prepareImage first checks the
 * PNG chunk lengths and the announced pixel count, then decodes with the reader shrinking large
 * pictures. encodeImage flattens transparency onto white and caps the longer side at
 * kMaxImageSide. It then tries JPEG at falling qualities, PNG when JPEG cannot be written, and
 * finally a JPEG at three-quarter size. Each failure returns an error carrying a user-facing
 * message instead of an image.
 */
#include "ImagePreparation.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>

namespace bw {

namespace {

// Tried in order; the first encoding within kMaxPreparedImageBytes is used.
const QList<int> kJpegQualities = {90, 80, 70};
constexpr int kLastResortQuality = 75;

// A negative quality keeps the writer's default. Any open or write failure yields an empty array,
// which callers treat as a failure to encode.
QByteArray encodeAs(const QImage &image, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return {};
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    if (!writer.write(image))
        return {};
    return bytes;
}

// Flattens transparency onto white, the way the page looks in a viewer, and
// drops the alpha channel.
QImage toOpaqueRgb(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB888);
    QImage source = image;
    // With a ratio of 1, drawImage paints the source at its pixel size, so it covers the white
    // canvas exactly.
    source.setDevicePixelRatio(1);
    QImage flat(image.size(), QImage::Format_RGB888);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, source);
    painter.end();
    return flat;
}

Result<PreparedImage> prepared(QByteArray bytes, const char *mimeType, QSize size)
{
    return Result<PreparedImage>::success(
        PreparedImage{std::move(bytes), QString::fromLatin1(mimeType), size});
}

bool fits(const QByteArray &bytes)
{
    return !bytes.isEmpty() && bytes.size() <= kMaxPreparedImageBytes;
}

} // namespace

Result<PreparedImage> encodeImage(QImage image, const QString &name)
{
    if (image.isNull()) {
        return Result<PreparedImage>::failure(
            {ErrorKind::InvalidInput, name.isEmpty() ? QStringLiteral("图片无法解码")
                                                     : QStringLiteral("无法读取图片：%1").arg(name)});
    }
    image = toOpaqueRgb(image);
    if (image.width() > kMaxImageSide || image.height() > kMaxImageSide) {
        image = image.scaled(kMaxImageSide, kMaxImageSide, Qt::KeepAspectRatio,
                             Qt::SmoothTransformation);
    }

    QByteArray encoded;
    for (const int quality : kJpegQualities) {
        encoded = encodeAs(image, "jpeg", quality);
        // An empty result means the JPEG writer failed, and lower qualities would fail the same
        // way.
        if (encoded.isEmpty())
            break;
        if (encoded.size() <= kMaxPreparedImageBytes)
            return prepared(std::move(encoded), "image/jpeg", image.size());
    }

    // PNG is tried only when JPEG could not be written at all.
    if (encoded.isEmpty()) {
        encoded = encodeAs(image, "png", -1);
        if (fits(encoded))
            return prepared(std::move(encoded), "image/png", image.size());
    }
    if (encoded.isEmpty()) {
        return Result<PreparedImage>::failure(
            {ErrorKind::Storage, QStringLiteral("图片编码失败，请更换图片格式")});
    }

    // Last attempt: three-quarter size at quality 75, for example 2200 × 1650 becoming 1650 ×
    // 1237.
    const QImage smaller = image.scaled(image.width() * 3 / 4, image.height() * 3 / 4,
                                        Qt::KeepAspectRatio, Qt::SmoothTransformation);
    encoded = encodeAs(smaller, "jpeg", kLastResortQuality);
    if (!fits(encoded)) {
        return Result<PreparedImage>::failure(
            {ErrorKind::InvalidInput, QStringLiteral("图片过大，请压缩后重试")});
    }
    return prepared(std::move(encoded), "image/jpeg", smaller.size());
}

namespace {

// libpng allocates (and clears) a chunk's announced length before it reads
// the chunk, so a PNG of a few hundred bytes whose text chunk announces
// 800 MB costs 800 MB and seconds. A chunk that announces more bytes than
// the file still holds can only be damage: refuse the file before decoding.
bool pngChunksFitFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true; // the reader reports why
    if (file.read(8) != QByteArrayLiteral("\x89PNG\r\n\x1a\n"))
        return true;
    const qint64 fileSize = file.size();
    qint64 position = 8;
    while (position + 8 <= fileSize) {
        const QByteArray head = file.read(8);
        if (head.size() < 8)
            return true;
        const auto *bytes = reinterpret_cast<const uchar *>(head.constData());
        // The chunk length is a big-endian 32-bit value. For a 13-byte chunk at position 8, the
        // chunk ends at 8 + 8 + 13 + 4 = 33.
        const qint64 length = (qint64(bytes[0]) << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
        const qint64 chunkEnd = position + 8 + length + 4; // head, data, CRC
        if (chunkEnd > fileSize)
            return false;
        // Checking stops at IEND; bytes after it are not examined.
        if (head.mid(4) == "IEND")
            return true;
        position = chunkEnd;
        if (!file.seek(position))
            return true;
    }
    return true;
}

} // namespace

Result<PreparedImage> prepareImage(const LessonOcrSource &source)
{
    if (source.image.isNull() && source.path.isEmpty())
        return Result<PreparedImage>::failure({ErrorKind::InvalidInput, QStringLiteral("请先添加图片")});
    if (!source.image.isNull())
        return encodeImage(source.image, source.displayName);

    const QString fileName = QFileInfo(source.path).fileName();
    if (!pngChunksFitFile(source.path)) {
        return Result<PreparedImage>::failure(
            {ErrorKind::Storage, QStringLiteral("无法读取图片：文件已损坏")});
    }
    QImageReader reader(source.path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // The product is taken in qint64 so it cannot overflow int. A 20000 × 20000 picture announces
    // 400,000,000 pixels and is refused.
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxSourcePixels) {
        return Result<PreparedImage>::failure(
            {ErrorKind::Storage, QStringLiteral("无法读取图片：图片尺寸过大（%1 × %2）")
                                     .arg(size.width())
                                     .arg(size.height())});
    }
    // Let the decoder shrink big photos while reading them, so a full-size
    // copy never has to be held in memory.
    if (size.isValid() && std::max(size.width(), size.height()) > kMaxImageSide)
        reader.setScaledSize(size.scaled(kMaxImageSide, kMaxImageSide, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    if (image.isNull()) {
        // When the reader gives no reason, the file name stands in its place.
        const QString reason = reader.errorString().isEmpty() ? fileName : reader.errorString();
        return Result<PreparedImage>::failure(
            {ErrorKind::Storage, QStringLiteral("无法读取图片：%1").arg(reason)});
    }
    return encodeImage(image, fileName);
}

} // namespace bw
