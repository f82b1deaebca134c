// Draws the images of the widget kit's style sheets, src/kit/icons/, each at
// its size and twice that for high-DPI screens ("@2x"): the check box's white
// check mark and bar (18 × 18), and the drop-down chevron (10 × 10) in a mid
// grey that reads on light and dark inputs alike. Built on demand:
// cmake --build build --target draw_kit_icons, then run
// build/scripts/draw_kit_icons src/kit/icons
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <functional>

namespace {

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

void drawChevron(QPainter &p)
{
    QPainterPath chevron;
    chevron.moveTo(2.25, 3.75);
    chevron.lineTo(5.0, 6.5);
    chevron.lineTo(7.75, 3.75);
    p.setPen(QPen(QColor(0x8a, 0x8a, 0x8a), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(chevron);
}

bool render(const QString &path, int size, int scale, const std::function<void(QPainter &)> &draw)
{
    QImage image(size * scale, size * scale, QImage::Format_ARGB32_Premultiplied);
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
        std::fprintf(stderr, "usage: draw_kit_icons OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const struct {
        const char *name;
        int size;
        void (*draw)(QPainter &);
    } icons[] = {{"checkbox_check", 18, drawCheck},
                 {"checkbox_indeterminate", 18, drawBar},
                 {"chevron_down", 10, drawChevron}};
    for (const auto &icon : icons) {
        const QString base = QString::fromLatin1(icon.name);
        if (!render(out.filePath(base + ".png"), icon.size, 1, icon.draw)
            || !render(out.filePath(base + "@2x.png"), icon.size, 2, icon.draw)) {
            std::fprintf(stderr, "cannot write %s\n", icon.name);
            return 1;
        }
    }
    return 0;
}
