// settings.json as the settings store reads it; whatever it read survives a
// save and a second load, members it does not know included.

#include "FuzzSupport.h"

#include "app/SettingsStore.h"

#include <QStringList>
#include <QTemporaryDir>

using namespace bw;

namespace {

QTemporaryDir *dataDir = nullptr;

QStringList everything(const SettingsStore &store)
{
    return {store.serverAddress(), store.station(), store.theme(),
            store.rememberMe() ? QStringLiteral("remember") : QStringLiteral("forget"),
            store.lastUserName(), store.ocrService(), store.ocrModel(), store.wordService(),
            store.wordModel(), store.currentBook(store.lastUserName())};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::startQt(argc, argv);
    dataDir = new QTemporaryDir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    SettingsStore store(dataDir->path());
    fuzz::writeFileOrDie(store.filePath(), fuzz::toBytes(data, size));
    fuzz::require(store.load(), "an existing settings file loads");
    const QStringList before = everything(store);

    fuzz::require(store.save(), "the settings save");
    SettingsStore reloaded(dataDir->path());
    fuzz::require(everything(reloaded) == before, "a save keeps every setting");
    return 0;
}
