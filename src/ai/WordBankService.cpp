/*
 * Builds an AI word bank for the unique Han characters of a scope. It first checks a JSON cache
 * file keyed by a hash of the scope and the chosen model. Otherwise it sends the characters to the
 * API client in batches of m_batchSize, one request at a time, merging each parsed reply into the
 * bank. Each batch callback starts the next, carrying the bank and callbacks along by value.
 * m_generation, bumped by buildWordBank() and cancel(), makes stale callbacks return silently. The
 * finished bank is written to the cache and then handed to onDone.
 */
#include "WordBankService.h"

#include "ai/WordBankParser.h"
#include "app/AppLogger.h"
#include "app/SettingsStore.h"
#include "core/AtomicFile.h"
#include "core/TextbookText.h"
#include "net/IApiClient.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <algorithm>

namespace bw {

namespace {

// Stored in each cache file; a file with any other version is treated as bad data, and the bank is
// rebuilt.
constexpr int kCacheVersion = 1;
constexpr int kReplyExcerptLength = 300;

// Ceiling division: 25 characters in batches of 10 give (25 + 9) / 10 = 3 batches, and zero
// characters give 0.
int batchCountFor(int characters, int batchSize)
{
    return (characters + batchSize - 1) / batchSize;
}

// Keeps the log line on one line by turning line breaks in the first kReplyExcerptLength
// characters into spaces.
QString replyExcerpt(const QString &reply)
{
    QString excerpt = reply.left(kReplyExcerptLength);
    excerpt.replace(QLatin1Char('\n'), QLatin1Char(' '));
    excerpt.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return excerpt;
}

// Later entries replace earlier ones; empty lists never enter the bank.
void mergeInto(AiWordBank &bank, const AiWordBank &batch)
{
    for (auto it = batch.words.constBegin(); it != batch.words.constEnd(); ++it) {
        if (!it.value().isEmpty())
            bank.words.insert(it.key(), it.value());
    }
}

} // namespace

WordBankService::WordBankService(IApiClient *api, QString cacheRoot, SettingsStore *settings,
                                 QObject *parent)
    : QObject(parent), m_api(api), m_cacheRoot(std::move(cacheRoot)), m_settings(settings)
{
}

WordBankService::~WordBankService() = default;

void WordBankService::setLogger(AppLogger *logger)
{
    m_logger = logger;
}

// Only bumps the generation. A request already sent still runs, but its callback returns without
// calling onDone or onProgress, and nothing is cached.
void WordBankService::cancel()
{
    ++m_generation;
}

// SHA-1 over the characters, the lesson context, the service and the model, joined by line feeds,
// plus a fixed suffix. Changing any of these, or the suffix, gives a different file, so a bank is
// reused only for identical input. The characters are hashed as given, so the same characters in
// another order miss the cache.
QString WordBankService::cacheKey(const Scope &scope, const QString &service, const QString &model)
{
    const QString text = scope.writingChars + QLatin1Char('\n') + scope.lessonsJson
                         + QLatin1Char('\n') + service + QLatin1Char('\n') + model
                         + QLatin1Char('\n') + QStringLiteral("v2");
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

QString WordBankService::cacheFilePath(const QString &key) const
{
    return QDir(m_cacheRoot).filePath(QStringLiteral("wordbank/") + key + QStringLiteral(".json"));
}

// Missing files and empty banks come back as NotFound, and unparsable or wrong-version files as
// BadData; the caller rebuilds in every failure case. Only the first character of each key is
// used, and empty words and empty lists are dropped.
Result<AiWordBank> WordBankService::loadCache(const QString &key) const
{
    QFile file(cacheFilePath(key));
    if (!file.open(QIODevice::ReadOnly))
        return Result<AiWordBank>::failure({ErrorKind::NotFound, QStringLiteral("无缓存")});
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return Result<AiWordBank>::failure({ErrorKind::BadData, QStringLiteral("词库缓存损坏")});
    const QJsonObject root = document.object();
    if (root.value(QStringLiteral("version")).toInt(0) != kCacheVersion)
        return Result<AiWordBank>::failure({ErrorKind::BadData, QStringLiteral("词库缓存版本不匹配")});

    AiWordBank bank;
    const QJsonObject words = root.value(QStringLiteral("words")).toObject();
    for (auto it = words.constBegin(); it != words.constEnd(); ++it) {
        if (it.key().isEmpty())
            continue;
        QStringList list;
        const QJsonArray array = it.value().toArray();
        for (const QJsonValue &word : array) {
            const QString text = word.toString();
            if (!text.isEmpty())
                list.append(text);
        }
        if (!list.isEmpty())
            bank.words.insert(it.key().at(0), list);
    }
    if (bank.isEmpty())
        return Result<AiWordBank>::failure({ErrorKind::NotFound, QStringLiteral("词库缓存为空")});
    return Result<AiWordBank>::success(std::move(bank));
}

// Creates the wordbank folder under the cache root before writing. The map's characters become
// one-character keys, the form loadCache() reads back.
void WordBankService::saveCache(const QString &key, const AiWordBank &bank) const
{
    const QString path = cacheFilePath(key);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QJsonObject words;
    for (auto it = bank.words.constBegin(); it != bank.words.constEnd(); ++it)
        words.insert(QString(it.key()), QJsonArray::fromStringList(it.value()));
    QJsonObject root;
    root.insert(QStringLiteral("version"), kCacheVersion);
    root.insert(QStringLiteral("words"), words);
    saveFileAtomically(path, QJsonDocument(root).toJson(QJsonDocument::Compact));
}

void WordBankService::buildWordBank(const Scope &scope, DoneCallback onDone,
                                    ProgressCallback onProgress)
{
    const int generation = ++m_generation;
    // Input with no Han characters finishes at once with an empty bank, touching neither the cache
    // nor the settings.
    const QString chars = uniqueHan(scope.writingChars);
    if (chars.isEmpty()) {
        onDone(Result<AiWordBank>::success({}));
        return;
    }

    // Read once per build into members that every batch of this build uses. They are cleared
    // first, so a null settings store sends empty names, and the log shows a default label.
    m_serviceName.clear();
    m_model.clear();
    if (m_settings) {
        m_serviceName = m_settings->wordService();
        m_model = m_settings->wordModel();
    }

    const Result<AiWordBank> cached = loadCache(cacheKey(scope, m_serviceName, m_model));
    if (cached.ok) {
        logInfo(QStringLiteral("AI 组词缓存命中：%1 字有词").arg(cached.value.size()));
        onDone(cached);
        return;
    }

    const int count = int(chars.size());
    logInfo(QStringLiteral("AI 组词开始：%1 字，%2 批，上下文 %3 字，模型 %4")
                .arg(count)
                .arg(batchCountFor(count, m_batchSize))
                .arg(scope.lessonsJson.size())
                .arg(m_model.isEmpty() ? QStringLiteral("默认") : m_model));

    QList<QChar> characters(chars.cbegin(), chars.cend());
    processBatch(scope, characters, 0, generation, {}, std::move(onDone), std::move(onProgress));
}

// The cache is written before onDone runs, even for a bank in which some characters got no words.
void WordBankService::finishBuild(const Scope &scope, const AiWordBank &bank,
                                  const DoneCallback &onDone)
{
    saveCache(cacheKey(scope, m_serviceName, m_model), bank);
    onDone(Result<AiWordBank>::success(bank));
}

// Each call sends one batch [start, end). start moves by m_batchSize, so for start 20 and batch
// size 10 this is batch 20 / 10 + 1 = 3. Once start reaches the end of the list, the bank is saved
// and reported.
void WordBankService::processBatch(const Scope &scope, const QList<QChar> &characters, int start,
                                   int generation, AiWordBank bank, DoneCallback onDone,
                                   ProgressCallback onProgress)
{
    if (generation != m_generation)
        return;
    const int total = int(characters.size());
    if (start >= total) {
        finishBuild(scope, bank, onDone);
        return;
    }
    const int end = std::min(start + m_batchSize, total);
    const int batchNumber = start / m_batchSize + 1;
    const int batchCount = batchCountFor(total, m_batchSize);

    QStringList batch;
    for (int i = start; i < end; ++i)
        batch.append(QString(characters.at(i)));

    QPointer<WordBankService> self(this);
    m_api->generateWords(
        scope.lessonsJson, batch, m_serviceName, m_model,
        [self, scope, characters, start, end, total, batchNumber, batchCount, generation,
         bank = std::move(bank), onDone = std::move(onDone),
         onProgress = std::move(onProgress)](Result<QString> reply) mutable {
            if (!self || generation != self->m_generation)
                return;
            if (!reply.ok) {
                const AppError &error = reply.error;
                // A batch of several characters whose error message contains the content-block
                // text is retried one character at a time. A single-character batch, or any other
                // error, ends the whole build with that error, and the words from earlier batches
                // are neither cached nor reported.
                if (end - start > 1 && error.message.contains(QStringLiteral("内容不当"))) {
                    self->logInfo(QStringLiteral("AI 组词第 %1/%2 批被内容安全拦截，逐字重试")
                                      .arg(batchNumber)
                                      .arg(batchCount));
                    self->retryBatchAsSingleChars(scope, characters, start, end, generation,
                                                  std::move(bank), 0, error, std::move(onDone),
                                                  std::move(onProgress));
                    return;
                }
                self->logError(QStringLiteral("AI 组词失败（第 %1/%2 批）：%3")
                                   .arg(batchNumber)
                                   .arg(batchCount)
                                   .arg(error.message));
                onDone(Result<AiWordBank>::failure(error));
                return;
            }
            // A batch reply that cannot be turned into words also ends the build; the log keeps a
            // one-line excerpt of the reply.
            const Result<AiWordBank> parsed = parseWordBankReply(reply.value);
            if (!parsed.ok) {
                self->logError(QStringLiteral("AI 组词解析失败（第 %1/%2 批）：%3；响应片段：%4")
                                   .arg(batchNumber)
                                   .arg(batchCount)
                                   .arg(parsed.error.message, replyExcerpt(reply.value)));
                onDone(Result<AiWordBank>::failure(parsed.error));
                return;
            }
            mergeInto(bank, parsed.value);
            // onProgress gets the number of characters handled so far and the total, for example
            // 20 of 25 after the second batch of 10.
            if (onProgress)
                onProgress(std::min(end, total), total);
            // The progress callback may have started a new build or cancelled
            // this one.
            if (!self || generation != self->m_generation)
                return;
            if (end < total) {
                self->processBatch(scope, characters, end, generation, std::move(bank),
                                   std::move(onDone), std::move(onProgress));
                return;
            }
            self->logInfo(QStringLiteral("AI 组词完成：%1 字有词（%2 批）")
                              .arg(bank.size())
                              .arg(batchCount));
            self->finishBuild(scope, bank, onDone);
        });
}

// Sends the characters from index up to end one by one, each request started from the previous
// one's callback. Errors and unparsable replies for single characters are only logged. The build
// fails with the original block error only when none of them parsed; otherwise progress is
// reported and normal batches resume at end.
void WordBankService::retryBatchAsSingleChars(const Scope &scope, const QList<QChar> &characters,
                                              int index, int end, int generation,
                                              AiWordBank bank, int successes,
                                              const AppError &blockError, DoneCallback onDone,
                                              ProgressCallback onProgress)
{
    if (generation != m_generation)
        return;
    if (index >= end) {
        if (successes == 0) {
            onDone(Result<AiWordBank>::failure(blockError));
            return;
        }
        const int total = int(characters.size());
        if (onProgress)
            onProgress(std::min(end, total), total);
        processBatch(scope, characters, end, generation, std::move(bank), std::move(onDone),
                     std::move(onProgress));
        return;
    }

    const QChar ch = characters.at(index);
    QPointer<WordBankService> self(this);
    m_api->generateWords(
        scope.lessonsJson, {QString(ch)}, m_serviceName, m_model,
        [self, scope, characters, index, end, generation, ch, bank = std::move(bank), successes,
         blockError, onDone = std::move(onDone),
         onProgress = std::move(onProgress)](Result<QString> reply) mutable {
            if (!self || generation != self->m_generation)
                return;
            if (reply.ok) {
                const Result<AiWordBank> parsed = parseWordBankReply(reply.value);
                if (parsed.ok) {
                    ++successes;
                    mergeInto(bank, parsed.value);
                } else {
                    self->logError(QStringLiteral("AI 组词解析失败（单字 %1，内容安全逐字重试）：%2")
                                       .arg(QString(ch), parsed.error.message));
                }
            } else {
                self->logError(QStringLiteral("AI 组词失败（单字 %1，内容安全逐字重试）：%2")
                                   .arg(QString(ch), reply.error.message));
            }
            self->retryBatchAsSingleChars(scope, characters, index + 1, end, generation,
                                          std::move(bank), successes, blockError,
                                          std::move(onDone), std::move(onProgress));
        });
}

// Logging is optional: without setLogger() both helpers do nothing.
void WordBankService::logInfo(const QString &message) const
{
    if (m_logger)
        m_logger->info(message);
}

void WordBankService::logError(const QString &message) const
{
    if (m_logger)
        m_logger->error(message);
}

} // namespace bw
