// The stroke data: the compiled-in file's characters and shapes, and the
// reader's refusal of damaged files.

#include "strokes/StrokeLibrary.h"
#include "strokes/StrokePainting.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace bw;

namespace {

// Seven bits per byte, low bits first, with the top bit set on every byte but the last; for
// example, 300 becomes 0xAC and then 0x02.
void appendVarint(QByteArray &out, quint32 value)
{
    while (value >= 0x80) {
        out.append(char((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.append(char(value));
}

// Zigzag-maps each signed delta so that small magnitudes stay one byte: 0→0, -1→1, 1→2, -20→39,
// 20→40; each result is then a varint.
void appendPoint(QByteArray &out, qint32 dx, qint32 dy)
{
    appendVarint(out, quint32(dx < 0 ? -2 * dx - 1 : 2 * dx));
    appendVarint(out, quint32(dy < 0 ? -2 * dy - 1 : 2 * dy));
}

// One horizontal stroke from (100, 500) to (900, 500), as a thin quadrilateral
// with a straight median.
QByteArray horizontalStrokeRecord()
{
    QByteArray record;
    appendVarint(record, 1);   // strokes
    appendVarint(record, 3);   // segments
    // The segment descriptor byte is followed by 5 outline points: the start point, then 1 point
    // for the line, 2 for the quadratic and 1 for the closing line.
    record.append(char(0x04)); // line, quadratic, line
    // Outline points are offsets from the previous one: start (100, 480), line to (900, 480),
    // quadratic with control (920, 500) ending at (900, 520), then a line back to (100, 520).
    appendPoint(record, 100, 480);
    appendPoint(record, 800, 0);
    appendPoint(record, 20, 20);
    appendPoint(record, -20, 20);
    appendPoint(record, -800, 0);
    appendVarint(record, 2);   // median points
    // The median is also offset-coded: (100, 500) then +800 gives (900, 500), the value that
    // damagedRecordsAreAbsent expects.
    appendPoint(record, 100, 500);
    appendPoint(record, 800, 0);
    return record;
}

// Layout: 8-byte magic, u16 version, u16 1024, u32 record count (16 bytes in all), then an 8-byte
// index entry per record (u32 code point, u32 offset into the data), then the u32 data size and
// the data. Damaged-file rows patch bytes by these positions.
QByteArray strokeFile(const QList<QPair<char32_t, QByteArray>> &records, quint16 version = 1)
{
    QByteArray out("BWSTROKE");
    auto appendU16 = [&out](quint16 v) { char b[2]; qToLittleEndian(v, b); out.append(b, 2); };
    auto appendU32 = [&out](quint32 v) { char b[4]; qToLittleEndian(v, b); out.append(b, 4); };
    appendU16(version);
    appendU16(1024);
    appendU32(quint32(records.size()));
    QByteArray data;
    for (const auto &[character, record] : records) {
        appendU32(character);
        // Offsets are relative to the start of the data block, so the first record is always at 0.
        appendU32(quint32(data.size()));
        data += record;
    }
    appendU32(quint32(data.size()));
    return out + data;
}

// Paints into a transparent 256×256 image and returns the bounding box of pixels more than half
// opaque; the rect stays empty if nothing was painted.
QRectF paintedArea(const CharacterStrokes &strokes, int first, int count)
{
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintStrokes(painter, strokes, image.rect(), Qt::black, first, count);
    painter.end();
    QRect area;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 128)
                area |= QRect(x, y, 1, 1);
    return area;
}

} // namespace

class TestStrokeLibrary : public QObject {
    Q_OBJECT

private slots:
    void builtInCharacters_data();
    void builtInCharacters();
    void mediansRunAlongTheirOutlines();
    void strokesArePaintedUprightInTheCell();
    void oneCharacterOfAString_data();
    void oneCharacterOfAString();
    void damagedFilesAreRefused_data();
    void damagedFilesAreRefused();
    void damagedRecordsAreAbsent_data();
    void damagedRecordsAreAbsent();
    void missingFileIsAnError();
};

void TestStrokeLibrary::builtInCharacters_data()
{
    QTest::addColumn<QString>("character");
    QTest::addColumn<int>("strokes");
    // The count column is the expected stroke count, and 0 marks a character that the data does
    // not hold.
    QTest::newRow("many strokes") << QStringLiteral("赢") << 17;
    QTest::newRow("one stroke") << QStringLiteral("一") << 1;
    QTest::newRow("spring") << QStringLiteral("春") << 9;
    QTest::newRow("not in the data: Latin") << QStringLiteral("A") << 0;
    QTest::newRow("not in the data: rare ideograph") << QStringLiteral("㑇") << 0;
}

void TestStrokeLibrary::builtInCharacters()
{
    QFETCH(QString, character);
    QFETCH(int, strokes);
    const StrokeLibrary library;
    QVERIFY(library.load().ok);
    QCOMPARE(library.characterCount(), 9574);
    // singleCharacter turns the one-character string into its code point, which the count and
    // contains lookups take.
    const char32_t code = singleCharacter(character);
    QCOMPARE(library.strokeCount(code), strokes);
    QCOMPARE(library.contains(code), strokes > 0);
    const std::optional<CharacterStrokes> found = library.find(character);
    QCOMPARE(found.has_value(), strokes > 0);
    if (!found)
        return;
    QCOMPARE(found->character, code);
    QCOMPARE(found->strokeCount(), strokes);
    QCOMPARE(found->medians.size(), strokes);
    // Outlines may reach 8 units beyond the character box before a stroke counts as misplaced.
    const QRectF box = CharacterStrokes::box().adjusted(-8, -8, 8, 8);
    for (int i = 0; i < strokes; ++i) {
        QVERIFY(found->medians[i].size() >= 2);
        QVERIFY2(box.contains(found->outlines[i].boundingRect()), qPrintable(QString::number(i)));
    }
}

// The medians are what the pupil's strokes are compared with: each must lie
// within its own stroke and run from the stroke's start to its end.
void TestStrokeLibrary::mediansRunAlongTheirOutlines()
{
    const StrokeLibrary library;
    for (const QString &text : {QStringLiteral("永"), QStringLiteral("赢"), QStringLiteral("春")}) {
        const CharacterStrokes strokes = *library.find(text);
        for (int i = 0; i < strokes.strokeCount(); ++i) {
            const QPolygonF &median = strokes.medians[i];
            // Averages the two middle points; for 4 points these are indices 2 and 1, and for 5
            // points both are index 2.
            const QPointF middle = (median[median.size() / 2] + median[(median.size() - 1) / 2]) / 2;
            // A box test, not a point-in-path test: the outline's control points widened by 20
            // units on each side.
            QVERIFY2(strokes.outlines[i].controlPointRect().adjusted(-20, -20, 20, 20).contains(middle),
                     qPrintable(text + QString::number(i)));
        }
    }
    // 一 is written left to right; 丨 top to bottom (y grows downwards).
    const QPolygonF horizontal = library.find(QStringLiteral("一"))->medians[0];
    QVERIFY(horizontal.last().x() - horizontal.first().x() > 500);
    const QPolygonF vertical = library.find(QStringLiteral("丨"))->medians[0];
    QVERIFY(vertical.last().y() - vertical.first().y() > 500);
}

void TestStrokeLibrary::strokesArePaintedUprightInTheCell()
{
    const StrokeLibrary library;
    const CharacterStrokes two = *library.find(QStringLiteral("二"));
    const QRectF upper = paintedArea(two, 0, 1);
    const QRectF lower = paintedArea(two, 1, 1);
    QVERIFY(!upper.isEmpty() && !lower.isEmpty());
    // The first stroke's painted rows end above where the second's begin, so the strokes neither
    // overlap nor are painted upside down.
    QVERIFY(upper.bottom() < lower.top());
    QVERIFY(upper.width() < lower.width()); // 二: the short stroke is on top
    // A count of -1 must paint both strokes of 二, so its area is exactly the union of the two
    // single-stroke areas.
    const QRectF whole = paintedArea(two, 0, -1);
    QCOMPARE(whole, upper | lower);
    // kCharacterMargin is a fraction of the cell; the painting must stay inside that inset on
    // every side, with 2 pixels of slack for antialiasing.
    const qreal margin = 256 * kCharacterMargin;
    QVERIFY(QRectF(margin, margin, 256 - 2 * margin, 256 - 2 * margin).adjusted(-2, -2, 2, 2).contains(whole));
}

void TestStrokeLibrary::oneCharacterOfAString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<uint>("expected");
    // Only a string of exactly one code point gives a value; a surrogate pair counts as one, and
    // every other row yields 0.
    QTest::newRow("BMP") << QStringLiteral("春") << uint(0x6625);
    QTest::newRow("surrogate pair") << QString::fromUcs4(U"\U00020000") << uint(0x20000);
    QTest::newRow("empty") << QString() << 0u;
    QTest::newRow("two characters") << QStringLiteral("春天") << 0u;
    QTest::newRow("lone high surrogate") << QString(QChar(0xD840)) << 0u;
}

void TestStrokeLibrary::oneCharacterOfAString()
{
    QFETCH(QString, text);
    QFETCH(uint, expected);
    QCOMPARE(uint(singleCharacter(text)), expected);
}

void TestStrokeLibrary::damagedFilesAreRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Sorted by code point (U+4E00 before U+4E8C), so that the damaged rows below differ from it
    // by one fault each.
    const QByteArray good = strokeFile({{U'一', horizontalStrokeRecord()}, {U'二', horizontalStrokeRecord()}});
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("wrong magic") << QByteArray("BWSTROKX") + good.mid(8);
    QTest::newRow("newer version") << strokeFile({{U'一', horizontalStrokeRecord()}}, 2);
    QTest::newRow("truncated") << good.left(good.size() - 1);
    QTest::newRow("extra byte") << good + 'x';
    QByteArray huge = good;
    // The record count sits at byte 12, after the 8-byte magic and the two u16 fields.
    qToLittleEndian<quint32>(0x7FFFFFFF, huge.data() + 12);
    QTest::newRow("count beyond the end") << huge;
    QTest::newRow("unsorted") << strokeFile({{U'二', horizontalStrokeRecord()}, {U'一', horizontalStrokeRecord()}});
    QTest::newRow("duplicate") << strokeFile({{U'一', horizontalStrokeRecord()}, {U'一', horizontalStrokeRecord()}});
    QByteArray badOffset = good;
    // Byte 28 is the offset field of the second index entry: 16-byte header, plus 8 bytes for the
    // first entry, plus 4 for the code point.
    qToLittleEndian<quint32>(0xFFFF, badOffset.data() + 16 + 8 + 4);
    QTest::newRow("offset beyond the records") << badOffset;
}

void TestStrokeLibrary::damagedFilesAreRefused()
{
    QFETCH(QByteArray, bytes);
    // Each row must fail the whole file with the same kind and message, whatever the fault.
    const Result<StrokeFile> parsed = StrokeFile::parse(bytes);
    QVERIFY(!parsed.ok);
    QCOMPARE(parsed.error.kind, ErrorKind::BadData);
    QCOMPARE(parsed.error.message, QStringLiteral("笔画数据已损坏"));
}

void TestStrokeLibrary::damagedRecordsAreAbsent_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<bool>("readable");
    const QByteArray good = horizontalStrokeRecord();
    QTest::newRow("good") << good << true;
    QTest::newRow("cut short") << good.left(good.size() - 1) << false;
    QTest::newRow("trailing byte") << good + '\0' << false;
    QTest::newRow("no strokes") << QByteArray(1, '\0') << false;
    QByteArray tooMany;
    appendVarint(tooMany, 65);
    // Varint 65 is the single byte 0x41, so it replaces the stroke count byte of the good record
    // and leaves the rest unchanged.
    QTest::newRow("65 strokes") << tooMany + good.mid(1) << false;
    QByteArray unknownSegment = good;
    // Byte 2 is the segment descriptor, after the one-byte stroke and segment counts.
    unknownSegment[2] = char(0x03);
    QTest::newRow("unknown segment kind") << unknownSegment << false;
    QByteArray farAway;
    appendVarint(farAway, 1);
    appendVarint(farAway, 1);
    farAway.append('\0');
    // 5000 zigzags to 10000, a two-byte varint, far outside the character box.
    appendPoint(farAway, 5000, 0);
    QTest::newRow("point far outside the box") << farAway << false;
    // Each 0xFF byte has its continuation bit set, so the varint never ends within the record.
    QTest::newRow("endless varint") << QByteArray(8, char(0xFF)) << false;
}

void TestStrokeLibrary::damagedRecordsAreAbsent()
{
    QFETCH(QByteArray, record);
    QFETCH(bool, readable);
    // The damage lies inside the record only, so the file parses and `contains` still sees the
    // character; only find() must decode the record and reject it.
    const Result<StrokeFile> parsed = StrokeFile::parse(strokeFile({{U'一', record}}));
    QVERIFY(parsed.ok);
    QVERIFY(parsed.value.contains(U'一'));
    const std::optional<CharacterStrokes> found = parsed.value.find(U'一');
    QCOMPARE(found.has_value(), readable);
    if (readable) {
        // Width 810, not 820: the quadratic's bounding box follows the curve, which peaks at t =
        // 0.5 at 0.25·900 + 0.5·920 + 0.25·900 = 910.
        QCOMPARE(found->outlines[0].boundingRect(), QRectF(100, 480, 810, 40));
        QCOMPARE(found->medians[0], QPolygonF({QPointF(100, 500), QPointF(900, 500)}));
    }
}

void TestStrokeLibrary::missingFileIsAnError()
{
    QTemporaryDir dir;
    // The temporary directory is empty, so the path cannot exist; after the failed load, lookups
    // and the count must stay empty.
    const StrokeLibrary library(dir.filePath(QStringLiteral("none.bin")));
    const Result<void> loaded = library.load();
    QVERIFY(!loaded.ok);
    QCOMPARE(loaded.error.kind, ErrorKind::NotFound);
    QCOMPARE(loaded.error.message, QStringLiteral("找不到笔画数据"));
    QVERIFY(!library.find(U'一'));
    QCOMPARE(library.characterCount(), 0);
}

QTEST_GUILESS_MAIN(TestStrokeLibrary)
#include "tst_strokelibrary.moc"
