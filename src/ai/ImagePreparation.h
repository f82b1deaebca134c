#pragma once

#include "ai/LessonOcrSource.h"
#include "core/Result.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace bw {

// A picture encoded for an AI request.
struct PreparedImage {
    QByteArray bytes;  // at most kMaxPreparedImageBytes
    QString mimeType;  // "image/jpeg" or "image/png"
    QSize pixelSize;
};

inline constexpr int kMaxImageSide = 2200;
inline constexpr qsizetype kMaxPreparedImageBytes = 2'500'000;
// Pictures announcing more pixels than any phone takes are refused before
// decoding: a progressive JPEG needs memory for every announced pixel, even
// when it is decoded at a reduced size, so a file of a few hundred bytes
// could otherwise ask for gigabytes.
inline constexpr qint64 kMaxSourcePixels = 120'000'000;

// Decodes the source (upright, at most kMaxImageSide on its longer side) and
// encodes it under the per-picture byte limit.
Result<PreparedImage> prepareImage(const LessonOcrSource &source);

// Encodes an in-memory picture; name only appears in messages.
Result<PreparedImage> encodeImage(QImage image, const QString &name);

} // namespace bw
