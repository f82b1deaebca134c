#include "app/startup/Startup.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    return bw::runBrushwise(app);
}
