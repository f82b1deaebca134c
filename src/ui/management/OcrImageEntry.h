#pragma once

#include "ai/LessonOcrSource.h"

#include <QImage>

namespace bw {

// One picture queued for recognition in the lesson dialog.
struct OcrImageEntry {
    LessonOcrSource source; // path and display name; the service reads the file
    QImage thumbnail;       // at most kThumbnailSide on each side
    bool temporary = false; // a camera photo, deleted with the dialog
};

inline constexpr int kMaxOcrImages = 4;
inline constexpr int kThumbnailSide = 192;

} // namespace bw
