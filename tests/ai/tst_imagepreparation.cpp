// Preparing pictures for the vision model: decoding at a bounded size,
// orientation, transparency, the byte limit with its quality steps and last
// shrink, and files that are not pictures or are built to hurt.

#include "ai/ImagePreparation.h"

#include "TestImages.h"

#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

using namespace bw;
using namespace bw::test;

Q_DECLARE_METATYPE(bw::ErrorKind)
Q_DECLARE_METATYPE(QImageIOHandler::Transformation)

namespace {

// Decodes the prepared bytes the way a receiver would, letting the format be detected from their
// content, so the checks see what was actually encoded and not the image that went in.
QImage decoded(const PreparedImage &image)
{
    return QImage::fromData(image.bytes);
}

// Each colour channel may differ by up to 39, and alpha is ignored, so the loss from JPEG
// compression does not fail a colour check.
bool isNear(QRgb a, QColor b)
{
    return qAbs(qRed(a) - b.red()) < 40 && qAbs(qGreen(a) - b.green()) < 40
           && qAbs(qBlue(a) - b.blue()) < 40;
}

// Computes the standard reflected CRC-32 that PNG chunks carry, one bit at a time. Starting from
// all ones and inverting at the end is part of that standard.
quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : data) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Builds one PNG chunk in the standard layout: a big-endian data length, the type, the data, and a
// big-endian CRC taken over the type and data only.
QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    QByteArray chunk;
    const auto putBigEndian = [&chunk](quint32 value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            chunk.append(char((value >> shift) & 0xff));
    };
    putBigEndian(quint32(data.size()));
    chunk.append(type + data);
    putBigEndian(crc32(type + data));
    return chunk;
}

// A well-formed PNG header announcing a picture far too large to hold.
QByteArray hugePngHeader()
{
    // The standard eight-byte PNG signature, given with an explicit length because it contains a
    // zero-free but non-text byte sequence.
    QByteArray header("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr;
    // Width and then height go into the header chunk as big-endian 32-bit values, 100000 each,
    // ahead of the bit depth and colour type bytes.
    for (const quint32 side : {100000u, 100000u}) {
        for (int shift = 24; shift >= 0; shift -= 8)
            ihdr.append(char((side >> shift) & 0xff));
    }
    ihdr.append(QByteArray("\x08\x06\x00\x00\x00", 5)); // 8-bit RGBA
    // The image data chunk is 64 zero bytes that never decode, so the only thing the decoder can
    // rely on is the announced size.
    return header + pngChunk("IHDR", ihdr) + pngChunk("IDAT", QByteArray(64, '\0'))
           + pngChunk("IEND", {});
}

// A few hundred bytes of progressive JPEG announcing side x side pixels.
QByteArray progressiveJpegAnnouncing(int side)
{
    // A real 64 x 64 progressive JPEG is written first, so every marker and table in the file is
    // valid and only the frame size is false.
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.write(image);
    // Finds the progressive start-of-frame marker. An empty result makes the test row carry no
    // bytes, and the test then fails its size check instead of crashing here.
    const qsizetype frame = bytes.indexOf(QByteArray("\xff\xc2", 2));
    if (frame < 0)
        return {};
    // In a start-of-frame segment the marker and length take four bytes and precision one more, so
    // height sits at offset 5 and width at offset 7, each as two big-endian bytes.
    for (const int offset : {5, 7}) {
        bytes[frame + offset] = char(side >> 8);
        bytes[frame + offset + 1] = char(side & 0xff);
    }
    return bytes;
}

} // namespace

class TestImagePreparation : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void largePhotoIsDecodedAtTheBoundedSize();
    void orientationTagIsApplied_data();
    void orientationTagIsApplied();
    void smallPictureKeepsItsSize();
    void transparencyIsFlattened();
    void noiseAboveTheLimitShrinksToThreeQuarters();
    void everyOfferedFormatLoads_data();
    void everyOfferedFormatLoads();
    void unreadableFilesFail_data();
    void unreadableFilesFail();
    void missingSourcesFail();
    void pictureAnnouncingTooManyPixelsIsRefused_data();
    void pictureAnnouncingTooManyPixelsIsRefused();
    void pngChunkLongerThanTheFileIsRefused();

private:
    // Returns an empty path when the file cannot be created or is written short, so callers can
    // QVERIFY on the result.
    QString writeFile(const QString &name, const QByteArray &bytes);
    // One directory for the whole run; tests that reuse a name overwrite the earlier file.
    QTemporaryDir m_dir;
};

void TestImagePreparation::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

QString TestImagePreparation::writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

void TestImagePreparation::largePhotoIsDecodedAtTheBoundedSize()
{
    const QString path =
        writeFile(QStringLiteral("photo.jpg"), encodeForTest(photoLikeImage(2400, 1800), "jpeg", 92));
    QVERIFY(!path.isEmpty());

    // Only the path is given; the image and name members of the source stay empty.
    const Result<PreparedImage> result = prepareImage({path, {}, {}});
    QVERIFY2(result.ok, qPrintable(result.error.message));
    QCOMPARE(result.value.mimeType, QStringLiteral("image/jpeg"));
    // The long side is bounded to 2200 and the short side follows the aspect ratio: 2400 x 1800
    // scaled by 2200/2400 gives 2200 x 1650.
    QCOMPARE(result.value.pixelSize, QSize(2200, 1650));
    QCOMPARE(decoded(result.value).size(), QSize(2200, 1650));
    QVERIFY(result.value.bytes.size() <= kMaxPreparedImageBytes);

    // It fits at the first quality step: the bytes are the quality-90 JPEG of
    // the picture as the reader delivers it at the bounded size.
    QImageReader reader(path);
    reader.setScaledSize(QSize(2200, 1650));
    // Converting to RGB888 before encoding drops any alpha, so the comparison below is byte for
    // byte against the same pixels the preparation encodes.
    const QImage scaled = reader.read().convertToFormat(QImage::Format_RGB888);
    QCOMPARE(result.value.bytes, encodeForTest(scaled, "jpeg", 90));
}

void TestImagePreparation::orientationTagIsApplied_data()
{
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<QImageIOHandler::Transformation>("transformation");
    QTest::addColumn<QSize>("upright");

    QTest::newRow("small, rotated 90") << QSize(300, 200)
                                       << QImageIOHandler::TransformationRotate90
                                       << QSize(200, 300);
    // Turned upright, 3000 x 2000 becomes 2000 x 3000; bounding the long side to 2200 gives 2000 x
    // 2200 / 3000 = 1466.7, and the expected 1466 shows the short side is rounded down.
    QTest::newRow("large, rotated 270") << QSize(3000, 2000)
                                        << QImageIOHandler::TransformationRotate270
                                        << QSize(1466, 2200);
}

void TestImagePreparation::orientationTagIsApplied()
{
    QFETCH(QSize, stored);
    QFETCH(QImageIOHandler::Transformation, transformation);
    QFETCH(QSize, upright);

    // Left half red, right half blue, as the sensor saw it.
    QImage image(stored, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // The painter is a temporary, so it is destroyed and finishes painting before the image is
    // written.
    QPainter(&image).fillRect(0, 0, stored.width() / 2, stored.height(), Qt::red);

    QByteArray bytes;
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QImageWriter writer(&buffer, "jpeg");
    // Stores the rotation as an orientation tag while the pixels stay as drawn, so the preparation
    // has to apply the tag itself to get the upright size.
    writer.setTransformation(transformation);
    QVERIFY(writer.write(image));
    const QString path = writeFile(QStringLiteral("rotated.jpg"), bytes);

    const Result<PreparedImage> result = prepareImage({path, {}, {}});
    QVERIFY2(result.ok, qPrintable(result.error.message));
    QCOMPARE(result.value.pixelSize, upright);
    const QImage out = decoded(result.value);
    QCOMPARE(out.size(), upright);
    // Turned clockwise the sensor's left edge is on top; anticlockwise at the bottom.
    const bool redOnTop = transformation == QImageIOHandler::TransformationRotate90;
    const QColor top = redOnTop ? QColor(Qt::red) : QColor(Qt::blue);
    const QColor bottom = redOnTop ? QColor(Qt::blue) : QColor(Qt::red);
    // Samples an eighth of the height from the top and from the bottom in the middle column, well
    // away from the colour boundary that JPEG blurs.
    QVERIFY(isNear(out.pixel(out.width() / 2, out.height() / 8), top));
    QVERIFY(isNear(out.pixel(out.width() / 2, out.height() * 7 / 8), bottom));
}

void TestImagePreparation::smallPictureKeepsItsSize()
{
    // An in-memory picture with a display name and no path. At 1000 x 800 it is under the bound,
    // so it must come out at its own size.
    const Result<PreparedImage> result =
        prepareImage({{}, photoLikeImage(1000, 800), QStringLiteral("相机照片")});
    QVERIFY(result.ok);
    QCOMPARE(result.value.pixelSize, QSize(1000, 800));
    QCOMPARE(result.value.mimeType, QStringLiteral("image/jpeg"));
    // Expects exactly the quality-90 encoding, the first quality step, because a picture this size
    // already fits the byte limit.
    QCOMPARE(result.value.bytes, encodeForTest(photoLikeImage(1000, 800).convertToFormat(
                                                   QImage::Format_RGB888),
                                               "jpeg", 90));
}

void TestImagePreparation::transparencyIsFlattened()
{
    // Dark text on a fully transparent page: the page must not turn black.
    QImage page(400, 300, QImage::Format_ARGB32);
    // Fully transparent ARGB pixels hold zero colour, so dropping alpha without flattening over
    // white would give a black page.
    page.fill(Qt::transparent);
    QPainter(&page).fillRect(150, 100, 100, 100, QColor(20, 20, 20));
    const QString path = writeFile(QStringLiteral("page.png"), encodeForTest(page, "png"));

    for (const LessonOcrSource &source :
         {LessonOcrSource{path, {}, {}}, LessonOcrSource{{}, page, QStringLiteral("截图")}}) {
        const Result<PreparedImage> result = prepareImage(source);
        QVERIFY2(result.ok, qPrintable(result.error.message));
        QCOMPARE(result.value.mimeType, QStringLiteral("image/jpeg"));
        const QImage out = decoded(result.value);
        QVERIFY(!out.hasAlphaChannel());
        QVERIFY(isNear(out.pixel(10, 10), Qt::white));
        QVERIFY(isNear(out.pixel(200, 150), QColor(20, 20, 20)));
    }
}

void TestImagePreparation::noiseAboveTheLimitShrinksToThreeQuarters()
{
    const QImage noise = noiseImage(2200, 2200);
    // If quality 70 already fit, the quality steps alone would succeed and the last shrink would
    // never run, so the fixture is checked first.
    QVERIFY2(encodeForTest(noise.convertToFormat(QImage::Format_RGB888), "jpeg", 70).size()
                 > kMaxPreparedImageBytes,
             "the fixture must stay above the limit at quality 70");

    const Result<PreparedImage> result = encodeImage(noise, QStringLiteral("噪点"));
    QVERIFY2(result.ok, qPrintable(result.error.message));
    QCOMPARE(result.value.mimeType, QStringLiteral("image/jpeg"));
    // The final shrink scales to three quarters: 2200 x 0.75 = 1650 on each side.
    QCOMPARE(result.value.pixelSize, QSize(1650, 1650));
    QVERIFY(result.value.bytes.size() <= kMaxPreparedImageBytes);
    QCOMPARE(decoded(result.value).size(), QSize(1650, 1650));
}

void TestImagePreparation::everyOfferedFormatLoads_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::newRow("png") << QByteArray("png");
    QTest::newRow("jpg") << QByteArray("jpeg");
    QTest::newRow("bmp") << QByteArray("bmp");
    QTest::newRow("webp") << QByteArray("webp");
}

void TestImagePreparation::everyOfferedFormatLoads()
{
    QFETCH(QByteArray, format);
    // Fails with a clear message, rather than a decode error, when a format plug-in is not
    // installed.
    QVERIFY2(QImageReader::supportedImageFormats().contains(format),
             "the Qt image format plug-ins are not installed");
    const QByteArray bytes = encodeForTest(photoLikeImage(640, 480), format.constData(), 90);
    QVERIFY(!bytes.isEmpty());
    // The name's suffix says nothing: the content decides.
    const QString path = writeFile(QStringLiteral("picture.") + QString::fromLatin1(format) + QStringLiteral(".dat"), bytes);

    const Result<PreparedImage> result = prepareImage({path, {}, {}});
    QVERIFY2(result.ok, qPrintable(result.error.message));
    QCOMPARE(result.value.pixelSize, QSize(640, 480));
}

void TestImagePreparation::unreadableFilesFail_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("mustFail");

    const QByteArray jpeg = encodeForTest(photoLikeImage(800, 600), "jpeg", 90);
    QTest::newRow("text file") << QByteArray("这不是图片，只是一段文字。\n") << true;
    QTest::newRow("empty file") << QByteArray() << true;
    // The first 120 bytes hold part of the JPEG header, too little for any decoder to produce
    // pixels.
    QTest::newRow("JPEG cut inside its header") << jpeg.left(120) << true;
    // libjpeg may hand back the part it decoded; either way nothing breaks.
    QTest::newRow("JPEG cut in half") << jpeg.left(jpeg.size() / 2) << false;
    // A repeated byte with no known image signature.
    QTest::newRow("random bytes") << QByteArray(4096, '\x5a') << true;
}

void TestImagePreparation::unreadableFilesFail()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, mustFail);
    const QString path = writeFile(QStringLiteral("broken.jpg"), bytes);

    const Result<PreparedImage> result = prepareImage({path, {}, {}});
    // Rows with mustFail false may succeed; a success must still respect the byte limit.
    if (result.ok) {
        QVERIFY(!mustFail);
        QVERIFY(result.value.bytes.size() <= kMaxPreparedImageBytes);
        return;
    }
    QCOMPARE(result.error.kind, ErrorKind::Storage);
    QImageReader reader(path);
    reader.read();
    // The expected reason comes from Qt's own reader on the same file, and falls back to the file
    // name when the reader reports no error text.
    const QString reason = reader.errorString().isEmpty() ? QStringLiteral("broken.jpg")
                                                          : reader.errorString();
    QCOMPARE(result.error.message, QStringLiteral("无法读取图片：") + reason);
    QVERIFY(result.error.detail.isEmpty());
}

void TestImagePreparation::missingSourcesFail()
{
    // A source with no path and no image is refused as missing input before any file access.
    Result<PreparedImage> result = prepareImage({});
    QCOMPARE(result.error.kind, ErrorKind::InvalidInput);
    QCOMPARE(result.error.message, QStringLiteral("请先添加图片"));

    result = prepareImage({m_dir.filePath(QStringLiteral("gone.png")), {}, {}});
    QCOMPARE(result.error.kind, ErrorKind::Storage);
    QVERIFY(result.error.message.startsWith(QStringLiteral("无法读取图片：")));

    // A null image without a name gives the generic decode message; with a name the read-failure
    // message ends in that name instead.
    result = encodeImage(QImage(), QString());
    QCOMPARE(result.error.kind, ErrorKind::InvalidInput);
    QCOMPARE(result.error.message, QStringLiteral("图片无法解码"));
    result = encodeImage(QImage(), QStringLiteral("相机照片"));
    QCOMPARE(result.error.message, QStringLiteral("无法读取图片：相机照片"));
}

void TestImagePreparation::pictureAnnouncingTooManyPixelsIsRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("side");
    // Decoding this one even at a reduced size takes over a gigabyte.
    QTest::newRow("progressive JPEG, 20000 x 20000") << progressiveJpegAnnouncing(20000) << 20000;
    QTest::newRow("PNG, 100000 x 100000") << hugePngHeader() << 100000;
}

void TestImagePreparation::pictureAnnouncingTooManyPixelsIsRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, side);
    const QString path = writeFile(QStringLiteral("bomb.img"), bytes);
    // Qt's reader reports the announced size, which shows the header parses and that the refusal
    // comes from the size check, not from an unreadable header.
    QCOMPARE(QImageReader(path).size(), QSize(side, side));

    const Result<PreparedImage> result = prepareImage({path, {}, {}});
    QVERIFY(!result.ok);
    QCOMPARE(result.error.kind, ErrorKind::Storage);
    // The announced side appears twice in the message, once for width and once for height.
    QCOMPARE(result.error.message,
             QStringLiteral("无法读取图片：图片尺寸过大（%1 × %1）").arg(side));
}

// Found by fuzzing: a 270-byte PNG whose text chunk after the pixels
// announces 800 MB made the decoder allocate and clear all of it.
void TestImagePreparation::pngChunkLongerThanTheFileIsRefused()
{
    QImage picture(6, 4, QImage::Format_ARGB32);
    picture.fill(Qt::white);
    const QByteArray png = encodeForTest(picture, "png");
    // The encoder must end the file with an empty IEND chunk, 12 bytes, so that cutting 12 bytes
    // below removes exactly that chunk.
    QVERIFY(png.endsWith(pngChunk("IEND", {})));
    const QByteArray announced("\x30\x00\x00\x25tEXt", 8);
    // Puts a text chunk whose length field far exceeds the rest of the file in place of the old
    // end, follows it with 11 bytes of data and no CRC, and appends a fresh IEND.
    const QByteArray damaged = png.left(png.size() - 12) + announced + "date:modify" + pngChunk("IEND", {});
    const QString path = writeFile(QStringLiteral("damaged.png"), damaged);

    const Result<PreparedImage> result = prepareImage({path, {}, {}});
    QVERIFY(!result.ok);
    QCOMPARE(result.error.kind, ErrorKind::Storage);
    QCOMPARE(result.error.message, QStringLiteral("无法读取图片：文件已损坏"));

    // The same picture whole still reads.
    QVERIFY(prepareImage({writeFile(QStringLiteral("whole.png"), png), {}, {}}).ok);
}

QTEST_MAIN(TestImagePreparation)
#include "tst_imagepreparation.moc"
