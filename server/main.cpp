#include "server/CommandLine.h"

#include <QCoreApplication>

#include <sys/stat.h>

int main(int argc, char *argv[])
{
    // Everything the server creates (the database and its journal files)
    // holds password hashes and every pupil's books: owner only.
    ::umask(S_IRWXG | S_IRWXO);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brushwise-server"));
    return bw::server::runCommandLine(QCoreApplication::arguments().mid(1));
}
