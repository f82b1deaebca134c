// A picture file chosen for lesson OCR, decoded and encoded for the request.
// The first byte picks the file name's extension, which some decoders use
// as a hint; the rest is the file.

#include "FuzzSupport.h"

#include "ai/ImagePreparation.h"

#include <QFile>
#include <QTemporaryDir>

using namespace bw;

namespace {

const char *const kExtensions[] = {".jpg", ".png", ".bmp", ".webp", ".gif", ""};

QTemporaryDir *folder = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::startQt(argc, argv, true);
    folder = new QTemporaryDir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t extensionCount = sizeof kExtensions / sizeof *kExtensions;
    const QString path = folder->filePath(QStringLiteral("page")
                                          + QLatin1String(kExtensions[data[0] % extensionCount]));
    fuzz::writeFileOrDie(path, fuzz::toBytes(data + 1, size - 1));
    const Result<PreparedImage> image = prepareImage(LessonOcrSource{path, {}, {}});
    if (image.ok) {
        fuzz::require(!image.value.bytes.isEmpty() && image.value.bytes.size() <= kMaxPreparedImageBytes,
                      "the encoded picture fits the request");
        fuzz::require(image.value.pixelSize.width() <= kMaxImageSide
                          && image.value.pixelSize.height() <= kMaxImageSide,
                      "the picture is at most the largest side");
    }
    QFile::remove(path);
    return 0;
}
