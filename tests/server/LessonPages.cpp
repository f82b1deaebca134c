/*
 * Builds pictures of a textbook lesson page for recognition tests and scores what was read from
 * them. A fixed lesson is filled into LessonPage values, either on one page or split over two.
 * renderLessonPage lays a page out top-down on a white 900×1200 image. photographed turns that
 * image into a tinted, turned, blurred, side-lit and grainy photo, and sidewaysJpegWithOrientation
 * stores an image rotated, with an EXIF segment spliced into the JPEG. characterAccuracy compares
 * recognised text with the expected text by edit distance.
 */
#include "LessonPages.h"

#include <QFont>
#include <QPainter>
#include <QPolygonF>
#include <QRandomGenerator>

#include <algorithm>
#include <vector>

namespace bw::test {

namespace {

// Page geometry in pixels. With 90-pixel margins the body column is 720 wide, which holds 22
// characters of 32 pixels.
constexpr int kPageWidth = 900;
constexpr int kPageHeight = 1200;
constexpr int kMargin = 90;
constexpr int kBodyPixels = 32;
// Vertical advance per body line. It is larger than the character size to leave space between
// lines.
constexpr int kLinePitch = 56;

// Sets the size in pixels rather than points, so the layout in pixels does not depend on the
// device's resolution.
QFont cjkFont(int pixels, bool serif)
{
    QFont font(serif ? QStringLiteral("Noto Serif CJK SC") : QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(pixels);
    return font;
}

// Wraps a paragraph into lines of full-width characters, the first line two
// characters shorter for the indent.
QStringList wrapParagraph(const QString &text, int charactersPerLine)
{
    QStringList lines;
    qsizetype at = 0;
    // Slices by QChar count, so punctuation takes a slot like any character. With 22 per line, a
    // 34-character paragraph gives lines of 20 and 14. Empty text gives no lines at all.
    int width = charactersPerLine - 2;
    while (at < text.size()) {
        lines.append(text.mid(at, width));
        at += width;
        width = charactersPerLine;
    }
    return lines;
}

// Puts two spaces between characters, so "雨早" becomes "雨  早"; the character table rows are drawn
// this way.
QString spaced(const QString &characters)
{
    QStringList list;
    for (const QChar c : characters)
        list.append(QString(c));
    return list.join(QStringLiteral("  "));
}

QImage boxBlur(const QImage &image)
{
    // Shrinking and enlarging again softens edges like a slightly missed focus.
    const QSize size = image.size();
    // Scales to about 55 percent and back, which loses fine detail evenly across the whole image.
    return image.scaled(size * 0.55, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

// One lesson with every section filled: heading, pinyin, four paragraphs, both character tables
// and page number 5.
LessonPage rainyPathLesson()
{
    LessonPage page;
    page.heading = QStringLiteral("1 雨后的小路");
    page.pinyin = QStringLiteral("yǔ hòu de xiǎo lù");
    page.paragraphs = {
        QStringLiteral("下了一夜的雨，早上太阳出来了。小路上亮晶晶的，好像铺了一层碎玻璃。"),
        QStringLiteral("小兔子从家里跑出来，看见路边的小花都抬起了头。它高兴地说：“小路真干净！”"),
        QStringLiteral("小鸭子也来了，它在水坑里踩来踩去，溅起一朵朵水花。"),
        QStringLiteral("太阳越升越高，小路上的水慢慢不见了。"),
    };
    page.readingChars = QStringLiteral("晶铺璃兔抬溅");
    page.writingChars = QStringLiteral("雨早路花高");
    page.pageNumber = 5;
    return page;
}

// The first page keeps the heading, the pinyin and two paragraphs, with no tables. The second page
// has no heading or pinyin and gets the last two paragraphs and both tables as page 6.
// renderLessonPage skips empty fields, so those sections simply do not appear.
QList<LessonPage> rainyPathOverTwoPages()
{
    const LessonPage whole = rainyPathLesson();
    LessonPage first = whole;
    first.paragraphs = whole.paragraphs.mid(0, 2);
    first.readingChars.clear();
    first.writingChars.clear();
    LessonPage second = whole;
    second.heading.clear();
    second.pinyin.clear();
    second.paragraphs = whole.paragraphs.mid(2);
    second.pageNumber = whole.pageNumber + 1;
    return {first, second};
}

// The heading text without its lesson number.
QString rainyPathTitle()
{
    return QStringLiteral("雨后的小路");
}

// Draws with a running y cursor: heading, pinyin, body, then tables. The page number goes in a
// fixed footer, wherever y ended. Nothing checks whether the body runs past the bottom.
QImage renderLessonPage(const LessonPage &page)
{
    QImage image(kPageWidth, kPageHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(Qt::black);
    int y = kMargin;
    if (!page.heading.isEmpty()) {
        painter.setFont(cjkFont(48, false));
        painter.drawText(QRect(0, y, kPageWidth, 70), Qt::AlignCenter, page.heading);
        y += 80;
    }
    if (!page.pinyin.isEmpty()) {
        painter.setFont(cjkFont(22, false));
        painter.drawText(QRect(0, y, kPageWidth, 34), Qt::AlignCenter, page.pinyin);
        y += 50;
    }
    // (900 − 2·90) / 32 = 22 characters per body line.
    const int charactersPerLine = (kPageWidth - 2 * kMargin) / kBodyPixels;
    painter.setFont(cjkFont(kBodyPixels, true));
    for (const QString &paragraph : page.paragraphs) {
        const QStringList lines = wrapParagraph(paragraph, charactersPerLine);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // The first line of each paragraph is indented by two character widths (64 pixels).
            // This matches the two characters wrapParagraph leaves off that line.
            const int left = kMargin + (i == 0 ? 2 * kBodyPixels : 0);
            // drawText at a point places the baseline there, so adding one character height keeps
            // the glyphs below the cursor.
            painter.drawText(QPoint(left, y + kBodyPixels), lines.at(i));
            y += kLinePitch;
        }
    }
    // Skips an empty row entirely. Otherwise it leaves a half-line gap, then draws a label line
    // and a line of spaced characters, all in the serif body font still set on the painter.
    const auto section = [&](const QString &label, const QString &characters) {
        if (characters.isEmpty())
            return;
        y += kLinePitch / 2;
        painter.drawText(QPoint(kMargin, y + kBodyPixels), label);
        y += kLinePitch;
        painter.drawText(QPoint(kMargin, y + kBodyPixels), spaced(characters));
        y += kLinePitch;
    };
    section(QStringLiteral("识字表"), page.readingChars);
    section(QStringLiteral("写字表"), page.writingChars);
    // A page number of zero or below is not printed.
    if (page.pageNumber > 0) {
        painter.setFont(cjkFont(22, false));
        painter.drawText(QRect(0, kPageHeight - 70, kPageWidth, 30), Qt::AlignCenter,
                         QString::number(page.pageNumber));
    }
    return image;
}

QImage photographed(const QImage &page)
{
    // The page at a phone camera's scale, on a darker desk, a little turned
    // and seen slightly from below.
    const double scale = 1.3;
    // The page is scaled by 1.3 and the photo is 12 percent larger still. A 900×1200 page becomes
    // 1170×1560 on a 1310×1747 desk, which puts dx at 70 and dy at 93.5.
    const QSizeF pageSize = QSizeF(page.size()) * scale;
    QImage photo((pageSize * 1.12).toSize(), QImage::Format_RGB32);
    photo.fill(QColor(96, 84, 70));
    const double dx = (photo.width() - pageSize.width()) / 2;
    const double dy = (photo.height() - pageSize.height()) / 2;
    const QPolygonF from(QRectF(QPointF(0, 0), QSizeF(page.size())));
    QPolygonF to;
    // Moves each corner of the page by a few pixels, in the order top-left, top-right,
    // bottom-right, bottom-left. Because the four offsets differ, quadToQuad gives a perspective
    // mapping, not only a rotation.
    to << QPointF(dx + 14, dy) << QPointF(dx + pageSize.width() - 4, dy + 24)
       << QPointF(dx + pageSize.width() + 10, dy + pageSize.height() - 6)
       << QPointF(dx - 8, dy + pageSize.height() - 18);
    QTransform transform;
    QTransform::quadToQuad(from, to, transform);
    QImage paper = page.convertToFormat(QImage::Format_RGB32);
    {
        // Paper is never white: tint it before it is put on the desk.
        QPainter tint(&paper);
        // Multiplying by the tint turns white into cream while black text stays black.
        tint.setCompositionMode(QPainter::CompositionMode_Multiply);
        tint.fillRect(paper.rect(), QColor(240, 234, 220));
    }
    QPainter painter(&photo);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(transform);
    painter.drawImage(0, 0, paper);
    painter.end();

    photo = boxBlur(photo);
    // Light from the left, and sensor grain.
    QRandomGenerator grain(20240601);
    for (int y = 0; y < photo.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x) {
            // Brightness falls from 1.05 at the top left to 0.65 at the bottom right. A white
            // pixel at the right edge, half way down, gets 255·0.7 ≈ 178 before noise.
            const double light = 1.05 - 0.3 * x / photo.width() - 0.1 * y / photo.height();
            // One noise value in [−16, 16] per pixel, added equally to all three channels.
            const int noise = int(grain.bounded(33)) - 16;
            const auto channel = [&](int value) { return std::clamp(int(value * light) + noise, 0, 255); };
            row[x] = qRgb(channel(qRed(row[x])), channel(qGreen(row[x])), channel(qBlue(row[x])));
        }
    }
    return photo;
}

QByteArray sidewaysJpegWithOrientation(const QImage &upright)
{
    // A −90° rotation turns the pixels a quarter to the left and swaps width and height.
    const QImage stored = upright.transformed(QTransform().rotate(-90));
    QByteArray jpeg = encodeForTest(stored, "jpeg", 90);
    // An APP1 segment with a TIFF header (big-endian) and one IFD entry:
    // tag 0x0112 (orientation), type SHORT, count 1, value 6.
    const QByteArray tiff = QByteArray("MM\x00\x2A\x00\x00\x00\x08", 8)
                            + QByteArray("\x00\x01", 2)
                            + QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00", 12)
                            + QByteArray(4, '\0');
    const QByteArray payload = QByteArray("Exif\x00\x00", 6) + tiff;
    // A JPEG segment length counts its own two length bytes but not the marker. Here the TIFF
    // block is 26 bytes and the payload 32, so the length is 34.
    const int length = int(payload.size()) + 2;
    QByteArray segment("\xFF\xE1", 2);
    segment.append(char(length >> 8)).append(char(length & 0xFF)).append(payload);
    // After the start of image and the JFIF segment that Qt writes first.
    int at = 2;
    // When an APP0 segment follows the start-of-image marker, the insertion point moves past it:
    // its length in bytes 4–5 counts from byte 4, so a 16-byte JFIF segment puts the EXIF segment
    // at offset 20. Otherwise the segment goes straight after the two-byte start marker.
    if (jpeg.size() > 6 && uchar(jpeg.at(2)) == 0xFF && uchar(jpeg.at(3)) == 0xE0)
        at = 4 + (uchar(jpeg.at(4)) << 8 | uchar(jpeg.at(5)));
    jpeg.insert(at, segment);
    return jpeg;
}

QString dataUrl(const QByteArray &bytes, const QString &mimeType)
{
    return QStringLiteral("data:%1;base64,%2").arg(mimeType, QString::fromLatin1(bytes.toBase64()));
}

double characterAccuracy(const QString &expected, const QString &read)
{
    // With nothing expected, only an empty reading scores 1.
    if (expected.isEmpty())
        return read.isEmpty() ? 1.0 : 0.0;
    // Levenshtein distance with two rolling rows: previous[j] holds the distance between the first
    // i−1 expected characters and the first j read characters.
    std::vector<int> previous(size_t(read.size()) + 1), current(previous.size());
    for (size_t j = 0; j < previous.size(); ++j)
        previous[j] = int(j);
    for (qsizetype i = 1; i <= expected.size(); ++i) {
        current[0] = int(i);
        for (qsizetype j = 1; j <= read.size(); ++j) {
            const int substitution = previous[size_t(j - 1)] + (expected.at(i - 1) == read.at(j - 1) ? 0 : 1);
            current[size_t(j)] = std::min({previous[size_t(j)] + 1, current[size_t(j - 1)] + 1, substitution});
        }
        std::swap(previous, current);
    }
    // Extra characters read can make the distance exceed the expected length, so the score is
    // clamped at 0. One wrong character out of four expected scores 0.75.
    return std::max(0.0, 1.0 - double(previous.back()) / double(expected.size()));
}

} // namespace bw::test
