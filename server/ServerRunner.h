#pragma once

#include "server/ServerConfig.h"

#include <QString>

namespace bw::server {

// Serves until SIGINT or SIGTERM: opens the store in the data folder, loads
// the word list, listens and starts the worker threads, each with its own
// HTTP server and database connection on the shared listening socket.
// Prints "listening on http://HOST:PORT/" once connections are accepted.
// Returns the process exit code.
int runServer(const ServerConfig &config, const QString &dataDir);

} // namespace bw::server
