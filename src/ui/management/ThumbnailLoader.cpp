/*
 * Produces preview images of picked files. loadInOrder runs on the thread pool, decoding one file
 * at a time and publishing each result and progress step. ThumbnailLoader watches that future,
 * relays progress together with the path count, and emits finished with all results. m_running
 * marks the one live job: cancel and a new load clear or replace it, so a stale finished is
 * dropped.
 */
#include "ThumbnailLoader.h"

#include "ai/ImagePreparation.h"
#include "ui/management/OcrImageEntry.h"

#include <QImageReader>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace bw {

namespace {

void loadInOrder(QPromise<ThumbnailResult> &promise, const QStringList &paths, int capacity)
{
    promise.setProgressRange(0, int(paths.size()));
    int readable = 0;
    // Only readable pictures count toward capacity, but unreadable ones are still reported. With
    // capacity 2 and paths [bad, b, c, d], the results are bad, b and c, and d is never read.
    for (qsizetype i = 0; i < paths.size() && readable < capacity; ++i) {
        if (promise.isCanceled())
            return;
        ThumbnailResult result{paths.at(i), loadThumbnail(paths.at(i))};
        if (!result.thumbnail.isNull())
            ++readable;
        promise.addResult(std::move(result));
        promise.setProgressValue(int(i + 1));
    }
    // Files left over once the queue is full count as done, and the final
    // value always gets through the future's rate limit on progress signals.
    promise.setProgressValue(int(paths.size()));
}

} // namespace

QImage loadThumbnail(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid()) {
        // The product is computed in 64 bits so that huge dimensions cannot overflow; oversized
        // files return null before any pixel is decoded.
        if (qint64(size.width()) * size.height() > kMaxSourcePixels)
            return {};
        // Let the decoder shrink while reading; a 12-megapixel JPEG then
        // never exists at full size in memory.
        const QSize fitted = size.scaled(kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatio);
        reader.setScaledSize(fitted.expandedTo(QSize(1, 1)));
    }
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    // The reader may ignore the scaled size, or report no size at all, so the result is scaled
    // again to be sure it fits.
    return image.scaled(kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatio,
                        Qt::SmoothTransformation);
}

ThumbnailLoader::ThumbnailLoader(QObject *parent)
    : QObject(parent)
{
    connect(&m_watcher, &QFutureWatcher<ThumbnailResult>::progressValueChanged, this,
            [this](int done) { emit progress(done, m_total); });
    connect(&m_watcher, &QFutureWatcher<ThumbnailResult>::finished, this, [this] {
        // A cancelled or superseded job still sends finished; it is ignored here.
        if (!m_running || m_watcher.isCanceled())
            return;
        m_running = false;
        emit finished(m_watcher.future().results());
    });
}

ThumbnailLoader::~ThumbnailLoader()
{
    cancel();
}

void ThumbnailLoader::load(const QStringList &paths, int capacity)
{
    cancel();
    m_total = int(paths.size());
    m_running = true;
    // A negative capacity becomes 0, so no file is read and the results are empty.
    m_watcher.setFuture(QtConcurrent::run(loadInOrder, paths, std::max(0, capacity)));
}

void ThumbnailLoader::cancel()
{
    if (!m_running)
        return;
    m_running = false;
    m_watcher.cancel();
}

} // namespace bw
