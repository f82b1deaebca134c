// The server's configuration file and the listen address in it.

#include "FuzzSupport.h"

#include "server/ServerConfig.h"

#include <QTemporaryDir>

using namespace bw;

namespace {

// Set once in LLVMFuzzerInitialize to a file in a static temporary folder that lasts for the whole
// process.
QString *configPath = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::startQt(argc, argv);
    static QTemporaryDir dir;
    configPath = new QString(dir.filePath(QStringLiteral("server.json")));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzz::toBytes(data, size);
    // Each run overwrites the same file, so the config is loaded through the file read.
    fuzz::writeFileOrDie(*configPath, bytes);
    const Result<server::ServerConfig> config = server::loadServerConfig(*configPath);
    if (config.ok) {
        // The listen text of an accepted configuration must parse, and its port is then given to
        // listenUrl.
        const Result<server::ListenAddress> listen = server::parseListenAddress(config.value.listen);
        fuzz::require(listen.ok, "an accepted configuration has a usable listen address");
        (void)server::listenUrl(listen.value, listen.value.port);
        // Any configuration that loads must have a thread count of zero or more and keep at least
        // kMinHistoryVersions history versions.
        fuzz::require(config.value.threads >= 0 && config.value.historyVersions >= server::kMinHistoryVersions,
                      "limits are kept");
    }
    (void)server::parseListenAddress(QString::fromUtf8(bytes));
    return 0;
}
