// Draws the application's mark, resources/brand/app_icon_source.png: a sheet
// of letter paper (笺) on an ink-blue tile, crossed by one tapered brush
// stroke with a drop of ink. Built on demand: cmake --build build --target
// draw_app_icon, then run build/scripts/draw_app_icon OUTPUT.png [SIZE]
//
// The mark is designed on a 1024-pixel grid and drawn as vectors at SIZE
// (default 512, the size the program shows), so the program never has to
// decode and shrink a larger picture at start. The desktop's icon sizes
// (resources/brand/icons/brushwise-SIZE.png, installed into the hicolor
// theme) are drawn the same way, each at its own size:
//   for s in 16 22 24 32 48 64 128 256; do
//       build/scripts/draw_app_icon resources/brand/icons/brushwise-$s.png $s; done
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kSize = 1024;

void drawTile(QPainter &p)
{
    QLinearGradient ink(0, 0, kSize, kSize);
    ink.setColorAt(0.0, QColor(0x2f, 0x4a, 0x7a));
    ink.setColorAt(1.0, QColor(0x14, 0x22, 0x3d));
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawRoundedRect(QRectF(32, 32, kSize - 64, kSize - 64), 210, 210);
}

void drawPaper(QPainter &p)
{
    p.save();
    p.translate(kSize / 2.0, kSize / 2.0);
    p.rotate(-8);
    const QRectF sheet(-250, -320, 500, 640);
    p.setBrush(QColor(0, 0, 0, 60));
    p.drawRoundedRect(sheet.translated(14, 18), 36, 36);
    QLinearGradient paper(sheet.topLeft(), sheet.bottomRight());
    paper.setColorAt(0.0, QColor(0xfb, 0xf6, 0xea));
    paper.setColorAt(1.0, QColor(0xf0, 0xe4, 0xc8));
    p.setBrush(paper);
    p.drawRoundedRect(sheet, 36, 36);
    // Faint column rules, as on traditional letter paper.
    p.setPen(QPen(QColor(0xc9, 0x4f, 0x3c, 110), 5));
    for (int x = -150; x <= 150; x += 100)
        p.drawLine(QPointF(x, -270), QPointF(x, 270));
    p.restore();
}

void drawStroke(QPainter &p)
{
    QPainterPath stroke;
    stroke.moveTo(250, 640);
    stroke.cubicTo(360, 520, 520, 470, 700, 330);
    stroke.cubicTo(735, 300, 770, 300, 790, 318);
    stroke.cubicTo(800, 345, 760, 380, 720, 410);
    stroke.cubicTo(560, 520, 420, 600, 270, 680);
    stroke.cubicTo(240, 690, 232, 662, 250, 640);
    QLinearGradient brush(250, 660, 790, 320);
    brush.setColorAt(0.0, QColor(0x1b, 0x1b, 0x22, 200));
    brush.setColorAt(1.0, QColor(0x10, 0x10, 0x16));
    p.setPen(Qt::NoPen);
    p.setBrush(brush);
    p.drawPath(stroke);

    QRadialGradient drop(QPointF(660, 720), 70);
    drop.setColorAt(0.0, QColor(0xd2, 0x45, 0x35));
    drop.setColorAt(1.0, QColor(0xa3, 0x2b, 0x22));
    p.setBrush(drop);
    QPainterPath seal;
    seal.addRoundedRect(QRectF(600, 660, 120, 120), 22, 22);
    p.drawPath(seal);
    p.setBrush(QColor(0xfb, 0xf6, 0xea));
    p.drawRoundedRect(QRectF(628, 688, 64, 18), 6, 6);
    p.drawRoundedRect(QRectF(628, 734, 64, 18), 6, 6);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: draw_app_icon OUTPUT.png [SIZE]\n");
        return 2;
    }
    const int size = argc > 2 ? std::atoi(argv[2]) : 512;
    if (size <= 0) {
        std::fprintf(stderr, "draw_app_icon: SIZE must be a positive number\n");
        return 2;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(qreal(size) / kSize, qreal(size) / kSize);
    drawTile(p);
    drawPaper(p);
    drawStroke(p);
    p.end();
    return image.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
