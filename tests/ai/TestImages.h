/*
 * Generates pictures for image tests and benchmarks. noiseImage fills every pixel from a seeded
 * generator, photoLikeImage paints a gradient, stroke rows and grain, and encodeForTest turns
 * either into bytes of a given format. The same size and seed always give the same image.
 */
#pragma once

// Generated pictures for image tests and benchmarks.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>

namespace bw::test {

// Every pixel random: the worst case for JPEG.
inline QImage noiseImage(int width, int height, quint32 seed = 42)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    return image;
}

// Smooth areas, edges, text-like strokes and a little grain, roughly what a
// phone photo of a textbook page compresses like.
inline QImage photoLikeImage(int width, int height, quint32 seed = 7)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor(236, 226, 204));
    gradient.setColorAt(1, QColor(180, 170, 150));
    painter.fillRect(image.rect(), gradient);
    QRandomGenerator random(seed);
    // The pen is at least 2 pixels wide, growing with the width.
    painter.setPen(QPen(QColor(40, 40, 40), std::max(2, width / 800)));
    for (int line = 0; line < 60; ++line) {
        // Sixty stroke rows at height/64 spacing, starting two rows down.
        const int y = height * (line + 2) / 64;
        for (int x = width / 20; x < width * 19 / 20; x += width / 60) {
            const int w = width / 80;
            painter.drawRect(x, y, w, height / 90);
            painter.drawLine(x, y + random.bounded(height / 90 + 1), x + w, y);
        }
    }
    painter.end();
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Grain from -4 to 4 per pixel, added to each channel and clamped to 0..255.
            const int grain = int(random.bounded(9u)) - 4;
            const QRgb p = line[x];
            line[x] = qRgb(qBound(0, qRed(p) + grain, 255), qBound(0, qGreen(p) + grain, 255),
                           qBound(0, qBlue(p) + grain, 255));
        }
    }
    return image;
}

inline QByteArray encodeForTest(const QImage &image, const char *format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // Quality -1 keeps the format's default quality.
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

} // namespace bw::test
