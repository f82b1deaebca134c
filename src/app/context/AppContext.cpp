/*
 * Builds every service of a run, each taking raw pointers to ones made before it. The data folder
 * is settled and created first, the API client takes the server address stored in settings at this
 * moment, and wordBank gets a cache subfolder and the logger. The assignments follow the header's
 * field order, so reverse destruction removes borrowers before what they borrow.
 */
#include "AppContext.h"

#include "ai/LessonOcrService.h"
#include "ai/WordBankService.h"
#include "app/AppLogger.h"
#include "app/DataFolder.h"
#include "app/PinyinTable.h"
#include "app/SettingsStore.h"
#include "app/SodiumCredentialStore.h"
#include "app/WordPinyin.h"
#include "core/DraftStore.h"
#include "core/repository/BookRepository.h"
#include "net/ApiClient.h"
#include "net/AuthService.h"
#include "speech/QtTtsService.h"

#include <QDir>

namespace bw {

// Defined here, where every service type is complete, because the header only declares them and
// unique_ptr needs the full type to delete.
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
    context->api = std::make_unique<ApiClient>(context->settings->serverAddress());
    context->auth = std::make_unique<AuthService>(context->api.get(), context->credentials.get(),
                                                  context->settings.get());
    context->books = std::make_unique<BookRepository>(context->api.get(), context->settings.get());
    context->pinyin = std::make_unique<PinyinTable>(QStringLiteral(":/pinyin/pinyin.tsv"));
    context->wordPinyin = std::make_unique<WordPinyin>(context->pinyin.get());
    context->tts = std::make_unique<QtTtsService>();
    context->wordBank = std::make_unique<WordBankService>(
        context->api.get(), QDir(context->dataDir).filePath(QStringLiteral("cache")),
        context->settings.get());
    context->wordBank->setLogger(context->logger.get());
    context->lessonOcr =
        std::make_unique<LessonOcrService>(context->api.get(), context->settings.get());
    context->drafts = std::make_unique<DraftStore>(context->dataDir);
    return context;
}

} // namespace bw
