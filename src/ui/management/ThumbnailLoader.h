#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace bw {

// An upright preview of the picture in the file, scaled to fit
// kThumbnailSide × kThumbnailSide; null when the file is no readable picture
// or announces an absurd size. Safe on any thread.
QImage loadThumbnail(const QString &path);

struct ThumbnailResult {
    QString path;
    QImage thumbnail; // null: unreadable
};

// Decodes previews of picked files on a worker thread, in order, so that a
// handful of large photos never freezes the window.
class ThumbnailLoader : public QObject {
    Q_OBJECT

public:
    explicit ThumbnailLoader(QObject *parent = nullptr);
    ~ThumbnailLoader() override;

    // Reads the files in order and stops once `capacity` readable pictures
    // were found; `finished` then holds fewer results than paths.
    void load(const QStringList &paths, int capacity);
    // Drops the running job; no `finished` follows.
    void cancel();
    bool isRunning() const { return m_running; }

signals:
    void progress(int done, int total);
    void finished(const QList<bw::ThumbnailResult> &results);

private:
    QFutureWatcher<ThumbnailResult> m_watcher;
    int m_total = 0;
    bool m_running = false;
};

} // namespace bw
