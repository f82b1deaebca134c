// A word bank cache file (cache/wordbank/<key>.json in the data folder) as
// the word bank service reads it; a bank that loads survives a save and a
// second load.

#include "FuzzSupport.h"

#include "ai/WordBankService.h"
#include "net/ApiClient.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace bw;

namespace {

const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef01234567");

QTemporaryDir *cacheRoot = nullptr;
WordBankService *service = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::startQt(argc, argv);
    cacheRoot = new QTemporaryDir;
    // The service only reads and writes its cache here; the server is never asked.
    auto *api = new ApiClient(QStringLiteral("http://127.0.0.1:9/"));
    service = new WordBankService(api, cacheRoot->path(), nullptr);
    QDir().mkpath(QFileInfo(service->cacheFilePath(kKey)).absolutePath());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::writeFileOrDie(service->cacheFilePath(kKey), fuzz::toBytes(data, size));
    const Result<AiWordBank> bank = service->loadCache(kKey);
    if (!bank.ok)
        return 0;
    service->saveCache(kKey, bank.value);
    const Result<AiWordBank> again = service->loadCache(kKey);
    fuzz::require(again.ok && again.value == bank.value, "the cache keeps the word bank");
    return 0;
}
