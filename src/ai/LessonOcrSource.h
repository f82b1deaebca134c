#pragma once

#include <QImage>
#include <QString>

namespace bw {

// One picture handed to the lesson OCR, in the order the user arranged them.
struct LessonOcrSource {
    QString path;        // image file; ignored when image is set
    QImage image;        // an image already in memory (a camera capture)
    QString displayName; // shown in messages about an in-memory image
};

} // namespace bw
