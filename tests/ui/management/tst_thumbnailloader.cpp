// Previews of picked pictures: upright, bounded, decoded off the GUI thread
// in the order picked, and stopped once the queue would be full.

#include "ui/management/OcrImageEntry.h"
#include "ui/management/ThumbnailLoader.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QImageWriter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace bw;

namespace {

// Saves a solid dark cyan picture of the given stored size. QImageWriter picks the format from the
// file suffix and records the transformation in the file where the format can hold it, so a reader
// that honours it sees the picture turned.
QString writeImage(const QTemporaryDir &dir, const QString &name, QSize size,
                   QImageIOHandler::Transformations transformation = QImageIOHandler::TransformationNone)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString path = dir.filePath(name);
    QImageWriter writer(path);
    writer.setTransformation(transformation);
    writer.write(image);
    return path;
}

// Text under a picture's name: only decoding, not the suffix, can show that it is not a picture.
QString writeText(const QTemporaryDir &dir, const QString &name)
{
    return bw::test::writeTestFile(dir, name, "not a picture at all");
}

} // namespace

class TestThumbnailLoader : public QObject {
    Q_OBJECT

private slots:
    // Each row bounds the upright picture to 192 pixels on its longer side and keeps the aspect.
    // 4000x3000 gives 192x144, and stored sideways (rotate 90) the sides swap to 144x192. 120x80
    // is enlarged to 192x128. For 3000x4 the short side is 4*192/3000 = 0.256, kept as one pixel,
    // so 192x1.
    void thumbnailIsUprightAndBounded_data()
    {
        QTest::addColumn<QSize>("stored");
        QTest::addColumn<int>("transformation");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("12 MP landscape") << QSize(4000, 3000) << int(QImageIOHandler::TransformationNone)
                                         << QSize(192, 144);
        QTest::newRow("12 MP stored sideways") << QSize(4000, 3000)
                                               << int(QImageIOHandler::TransformationRotate90)
                                               << QSize(144, 192);
        QTest::newRow("small stays small") << QSize(120, 80) << int(QImageIOHandler::TransformationNone)
                                           << QSize(192, 128);
        QTest::newRow("a thin strip") << QSize(3000, 4) << int(QImageIOHandler::TransformationNone)
                                      << QSize(192, 1);
    }

    void thumbnailIsUprightAndBounded()
    {
        QFETCH(QSize, stored);
        QFETCH(int, transformation);
        QFETCH(QSize, expected);
        QTemporaryDir dir;
        const QString path = writeImage(dir, QStringLiteral("page.jpg"), stored,
                                        QImageIOHandler::Transformations(transformation));
        QCOMPARE(loadThumbnail(path).size(), expected);
    }

    void unreadableFilesGiveNoThumbnail()
    {
        QTemporaryDir dir;
        // A text file under an image suffix and a path with no file both give a null image rather
        // than failing.
        QVERIFY(loadThumbnail(writeText(dir, QStringLiteral("fake.png"))).isNull());
        QVERIFY(loadThumbnail(dir.filePath(QStringLiteral("missing.jpg"))).isNull());
    }

    void loadsInOrderAndStopsWhenFull()
    {
        QTemporaryDir dir;
        const QStringList paths{writeImage(dir, QStringLiteral("1.png"), {40, 30}),
                                writeText(dir, QStringLiteral("2.png")),
                                writeImage(dir, QStringLiteral("3.png"), {40, 30}),
                                writeImage(dir, QStringLiteral("4.png"), {40, 30})};
        ThumbnailLoader loader;
        QSignalSpy finished(&loader, &ThumbnailLoader::finished);
        QSignalSpy progress(&loader, &ThumbnailLoader::progress);
        // Loading is asynchronous: load returns at once with the loader still running, and all
        // results arrive together in one finished signal.
        loader.load(paths, 2);
        QVERIFY(loader.isRunning());
        QVERIFY(finished.wait());
        QVERIFY(!loader.isRunning());
        // Two readable pictures fill the room; the unreadable one does not
        // count, and the fourth file is never read.
        const auto results = finished.first().first().value<QList<ThumbnailResult>>();
        QCOMPARE(results.size(), 3);
        QCOMPARE(results.at(0).path, paths.at(0));
        // An unreadable file still gets an entry in its place in the order, with a null thumbnail.
        QVERIFY(results.at(1).thumbnail.isNull());
        QCOMPARE(results.at(2).path, paths.at(2));
        QVERIFY(!progress.isEmpty());
        // The last progress reports four of four although the fourth file was never read, so a
        // progress bar ends full.
        QCOMPARE(progress.last().at(0).toInt(), 4);
        QCOMPARE(progress.last().at(1).toInt(), 4);
    }

    void cancelledLoadReportsNothing()
    {
        QTemporaryDir dir;
        ThumbnailLoader loader;
        QSignalSpy finished(&loader, &ThumbnailLoader::finished);
        loader.load({writeImage(dir, QStringLiteral("1.png"), {40, 30})}, 4);
        // Cancelling straight after load suppresses finished altogether; the 300 ms wait shows
        // that no late signal comes.
        loader.cancel();
        QVERIFY(!finished.wait(300));
    }
};

QTEST_MAIN(TestThumbnailLoader)
#include "tst_thumbnailloader.moc"
