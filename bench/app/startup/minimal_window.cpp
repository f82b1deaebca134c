// The yardstick for start-up: a Qt Widgets program that shows one empty
// QMainWindow of the program's size, and nothing else. With --text it shows
// the two kinds of Chinese text the program's first window shows as well: a
// 30-pixel title of weight 600 and a line of ordinary text. That is what it
// costs any program to start its font system and draw Chinese in those two
// faces (the bold face is a font file of its own).
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QVBoxLayout>

namespace {

QWidget *chineseText()
{
    auto *text = new QWidget;
    auto *column = new QVBoxLayout(text);
    auto *title = new QLabel(QStringLiteral("墨笺学伴"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(30);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    auto *line = new QLabel(QStringLiteral("听写 · 识字 · 认字"));
    for (QLabel *label : {title, line}) {
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(label);
    }
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("minimal"));
    window.resize(1180, 780);
    if (app.arguments().contains(QStringLiteral("--text")))
        window.setCentralWidget(chineseText());
    window.show();
    return app.exec();
}
