#pragma once

#include <QStringList>

namespace bw::server {

// The brushwise-server command line: serve, account administration and the
// book list history. Arguments without the program name; returns the exit
// code (0 success, 1 failure, 2 wrong usage).
int runCommandLine(const QStringList &arguments);

} // namespace bw::server
