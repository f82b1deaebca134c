/*
 * Overlaps font configuration loading with creating the application, then runs the program.
 */
#include "app/startup/FontConfigWarmUp.h"
#include "app/startup/Startup.h"

#include <QApplication>

int main(int argc, char **argv)
{
    bw::FontConfigWarmUp fontConfig;
    QApplication app(argc, argv);
    fontConfig.wait();
    return bw::runBrushwise(app);
}
