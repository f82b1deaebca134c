// Draws the check-box images of the widget kit, src/kit/icons/: a white check
// mark and a white bar on transparent, 18 × 18 and twice that for high-DPI
// screens ("@2x"). Built on demand: cmake --build build --target
// draw_checkbox_icons, then run build/scripts/draw_checkbox_icons src/kit/icons
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <functional>

namespace {

constexpr int kLogicalSize = 18;

void drawCheck(QPainter &p)
{
    QPainterPath mark;
    mark.moveTo(4.6, 9.4);
    mark.lineTo(7.6, 12.4);
    mark.lineTo(13.6, 5.8);
    p.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(mark);
}

void drawBar(QPainter &p)
{
    p.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5.0, 9.0), QPointF(13.0, 9.0));
}

bool render(const QString &path, int scale, const std::function<void(QPainter &)> &draw)
{
    QImage image(kLogicalSize * scale, kLogicalSize * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    draw(p);
    p.end();
    return image.save(path);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_checkbox_icons OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const struct {
        const char *name;
        void (*draw)(QPainter &);
    } icons[] = {{"checkbox_check", drawCheck}, {"checkbox_indeterminate", drawBar}};
    for (const auto &icon : icons) {
        const QString base = QString::fromLatin1(icon.name);
        if (!render(out.filePath(base + ".png"), 1, icon.draw)
            || !render(out.filePath(base + "@2x.png"), 2, icon.draw)) {
            std::fprintf(stderr, "cannot write %s\n", icon.name);
            return 1;
        }
    }
    return 0;
}
