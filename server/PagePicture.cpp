/*
 * Decodes a client picture into a grey page image: it reads the size from the header, refuses it
 * above the pixel limit, decodes large pictures at reduced size, paints transparency onto white,
 * and converts to Grayscale8.
 */
#include "server/PagePicture.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include <algorithm>

namespace bw::server {

Result<QImage> pagePicture(const EncodedPicture &picture)
{
    // QBuffer needs a non-const QByteArray, so the bytes are copied.
    QByteArray bytes = picture.bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, formatName(picture.format));
    // With content sniffing off, the bytes are decoded only as their declared format.
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid())
        return Result<QImage>::failure({ErrorKind::InvalidInput, QStringLiteral("图片已损坏，无法读取")});
    // The product is taken in qint64 so that two large int sides cannot overflow before the
    // comparison.
    if (qint64(size.width()) * size.height() > kMaxPagePixels) {
        return Result<QImage>::failure(
            {ErrorKind::InvalidInput,
             QStringLiteral("图片尺寸过大（%1 × %2），请缩小后重试").arg(size.width()).arg(size.height())});
    }
    if (std::max(size.width(), size.height()) > kMaxPageSide)
        reader.setScaledSize(size.scaled(kMaxPageSide, kMaxPageSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return Result<QImage>::failure({ErrorKind::InvalidInput, QStringLiteral("图片已损坏，无法读取")});
    if (image.hasAlphaChannel()) {
        // Transparent areas count as paper.
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        painter.end();
        image = flat;
    }
    return Result<QImage>::success(image.convertToFormat(QImage::Format_Grayscale8));
}

} // namespace bw::server
