#include "AppContext.h"

#include "app/AppLogger.h"
#include "app/DataFolder.h"
#include "app/PinyinTable.h"
#include "app/SettingsStore.h"
#include "app/SodiumCredentialStore.h"

#include <QDir>

namespace bw {

AppContext::AppContext() = default;
AppContext::~AppContext() = default;

std::unique_ptr<AppContext> AppContext::create(const QString &dataDirOverride)
{
    auto context = std::make_unique<AppContext>();
    context->dataDir = dataDirOverride.isEmpty() ? resolveDataDir() : dataDirOverride;
    QDir().mkpath(context->dataDir);
    context->logger = std::make_unique<AppLogger>(context->dataDir);
    context->settings = std::make_unique<SettingsStore>(context->dataDir);
    context->credentials = std::make_unique<SodiumCredentialStore>(context->dataDir);
    context->pinyin = std::make_unique<PinyinTable>(QStringLiteral(":/pinyin/pinyin.tsv"));
    context->pinyin->load();
    return context;
}

} // namespace bw
