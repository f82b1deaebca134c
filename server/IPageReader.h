#pragma once

#include "core/Result.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

namespace bw::server {

// One line of text found on a page, in reading order, with its place on the
// page (pixels of the picture the reader was given) and the reader's
// confidence from 0 to 100.
struct OcrLine {
    QString text;
    QRect box;
    int confidence = 0;
};

struct OcrPage {
    QSize size;
    QList<OcrLine> lines;
    bool incomplete = false; // reading stopped at its time limit
};

// Reads the text lines of one page picture. An instance holds a loaded
// recognition model and is used by one thread at a time.
class IPageReader {
public:
    virtual ~IPageReader() = default;
    virtual Result<OcrPage> read(const QImage &greyPicture) = 0;
};

} // namespace bw::server
