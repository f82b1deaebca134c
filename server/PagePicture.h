#pragma once

#include "core/Result.h"
#include "server/ImagePart.h"

#include <QImage>

namespace bw::server {

// Pictures announcing more pixels than this are refused before decoding.
inline constexpr qint64 kMaxPagePixels = 40'000'000;
// Larger pictures are decoded at a reduced size; text on a page photo stays
// readable at this size.
inline constexpr int kMaxPageSide = 3000;

// Decodes a page photo for recognition: upright (the orientation stored in a
// JPEG is applied), at most kMaxPageSide pixels on its longer side, as 8-bit
// grey. The bytes come from a client and are treated as hostile: the
// announced size is checked before any pixel is decoded.
Result<QImage> pagePicture(const EncodedPicture &picture);

} // namespace bw::server
