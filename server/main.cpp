#include "server/CommandLine.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brushwise-server"));
    return bw::server::runCommandLine(QCoreApplication::arguments().mid(1));
}
