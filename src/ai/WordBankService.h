#pragma once

#include "ai/AiWordBank.h"
#include "core/Result.h"
#include "core/Scope.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace bw {

class AppLogger;
class IApiClient;
class SettingsStore;

// Builds the word bank of a scope through the server's AI, one batch of
// characters after the other, and caches the merged result on disk under
// "<cache root>/wordbank/<key>.json".
//
// Only the newest build can deliver a result: starting another build or
// calling cancel() makes every older one end silently.
class WordBankService : public QObject {
    Q_OBJECT
public:
    using DoneCallback = std::function<void(Result<AiWordBank>)>;
    using ProgressCallback = std::function<void(int done, int total)>;

    // api and settings are not owned; settings may be null.
    WordBankService(IApiClient *api, QString cacheRoot, SettingsStore *settings,
                    QObject *parent = nullptr);
    ~WordBankService() override;

    // Not owned; null means nothing is logged.
    void setLogger(AppLogger *logger);

    // Exactly one call of onDone per build unless the build is superseded or
    // cancelled. Answers synchronously for an empty scope and for a cache hit.
    // onProgress may be empty.
    void buildWordBank(const Scope &scope, DoneCallback onDone,
                       ProgressCallback onProgress = {});

    // Ends every pending build without calling it back.
    void cancel();

    int batchSize() const { return m_batchSize; }

    // Lower-case hex SHA-1 of the characters, context, service and model.
    static QString cacheKey(const Scope &scope, const QString &service, const QString &model);
    QString cacheFilePath(const QString &key) const;
    Result<AiWordBank> loadCache(const QString &key) const;
    // Write failures are ignored: the cache is only an optimisation.
    void saveCache(const QString &key, const AiWordBank &bank) const;

private:
    void processBatch(const Scope &scope, const QList<QChar> &characters, int start,
                      int generation, AiWordBank bank, DoneCallback onDone,
                      ProgressCallback onProgress);
    void retryBatchAsSingleChars(const Scope &scope, const QList<QChar> &characters, int index,
                                 int end, int generation, AiWordBank bank, int successes,
                                 const AppError &blockError, DoneCallback onDone,
                                 ProgressCallback onProgress);
    void finishBuild(const Scope &scope, const AiWordBank &bank, const DoneCallback &onDone);
    void logInfo(const QString &message) const;
    void logError(const QString &message) const;

    IApiClient *m_api = nullptr;
    QString m_cacheRoot;
    SettingsStore *m_settings = nullptr;
    AppLogger *m_logger = nullptr;
    int m_generation = 0;
    const int m_batchSize = 20;
    QString m_serviceName;
    QString m_model;
};

} // namespace bw
