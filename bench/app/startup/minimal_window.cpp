// The yardstick for start-up: a Qt Widgets program that shows one empty
// QMainWindow of the program's size, and nothing else. With --text it shows
// one line of Chinese text as well, which is what it costs any program to
// start its font system and draw Chinese.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("minimal"));
    window.resize(1180, 780);
    if (app.arguments().contains(QStringLiteral("--text"))) {
        auto *label = new QLabel(QStringLiteral("墨笺学伴：听写 · 识字 · 认字"));
        label->setAlignment(Qt::AlignCenter);
        window.setCentralWidget(label);
    }
    window.show();
    return app.exec();
}
