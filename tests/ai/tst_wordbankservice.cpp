// The word bank service against a real local HTTP peer through the real API
// client: batching and progress, the log lines, superseded and cancelled
// builds, the content-safety retry, and the disk cache.

#include "ai/WordBankService.h"

#include "app/AppLogger.h"
#include "app/SettingsStore.h"
#include "net/ApiClient.h"

#include "BankText.h"
#include "support/HttpTestServer.h"
#include "support/ResultCatcher.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace bw;
using namespace bw::test;

Q_DECLARE_METATYPE(bw::ErrorKind)

namespace {

const QByteArray kWordsPath = "/AI/v2/ScrivoWords";
const QString kBatchRefusal = QStringLiteral("输入内容不当，请修改后重试");
const QString kSingleRefusal = QStringLiteral("该字内容不当");

// n distinct Han characters; none of them forms an AA word with 一 or 二.
QString hanRun(int n, char16_t first = 0x5C00)
{
    QString text;
    for (int i = 0; i < n; ++i)
        text.append(QChar(char16_t(first + i)));
    return text;
}

// Reads the "Chars" array from the request body. QJsonValue::toString gives an empty string for
// any non-string element.
QStringList charsOf(const RecordedRequest &request)
{
    QStringList chars;
    const QJsonArray array = request.json().object().value(QStringLiteral("Chars")).toArray();
    for (const QJsonValue &value : array)
        chars.append(value.toString());
    return chars;
}

// What a well-behaved model answers for these characters: two words each.
QString wordsAnswer(const QStringList &chars)
{
    QJsonArray items;
    for (const QString &ch : chars) {
        // Both words are two Han characters containing ch, and neither is an AA pair, so
        // acceptWords keeps both. For U+5C00 this gives 尀一 and 二尀, as the first test checks.
        items.append(QJsonObject{{QStringLiteral("生字"), ch},
                                 {QStringLiteral("词汇"),
                                  QJsonArray{ch + QStringLiteral("一"), QStringLiteral("二") + ch}}});
    }
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("词语"), items}}).toJson(QJsonDocument::Compact));
}

// The envelope carries the model's text in "Message" with "Success" true. The service parses that
// text as the word-bank reply.
HttpReply aiReply(const QString &text)
{
    return HttpReply::json(QJsonDocument(QJsonObject{{QStringLiteral("Success"), true},
                                                     {QStringLiteral("Message"), text}})
                               .toJson(QJsonDocument::Compact));
}

// With "Success" false, the tests expect "Message" to come back as the error message with kind
// Server. kBatchRefusal additionally triggers the per-character retry when the batch holds more
// than one character.
HttpReply aiRefusal(const QString &message)
{
    return HttpReply::json(QJsonDocument(QJsonObject{{QStringLiteral("Success"), false},
                                                     {QStringLiteral("Message"), message}})
                               .toJson(QJsonDocument::Compact));
}

// The default context is five characters long, which matches "上下文 5 字" in the expected start
// lines.
Scope scopeOf(const QString &writingChars, const QString &context = QStringLiteral("春天来了。"))
{
    Scope scope;
    scope.writingChars = writingChars;
    scope.lessonsJson = context;
    return scope;
}

// The callback captures the shared pointer, not the ProgressLog. Every copy the service keeps
// therefore appends to the same list the test reads.
struct ProgressLog {
    std::shared_ptr<QStringList> steps = std::make_shared<QStringList>();
    WordBankService::ProgressCallback callback() const
    {
        auto log = steps;
        return [log](int done, int total) { log->append(QStringLiteral("%1/%2").arg(done).arg(total)); };
    }
};

} // namespace

class TestWordBankService : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void buildsInBatchesOfTwentyWithProgress();
    void failingBatchEndsTheBuild_data();
    void failingBatchEndsTheBuild();
    void contentSafetyRetriesOneCharacterAtATime_data();
    void contentSafetyRetriesOneCharacterAtATime();
    void wordsForCharactersOutsideTheBatchAreKept();
    void emptyScopeAnswersAtOnceWithoutAnything();
    void supersededAndCancelledBuildsNeverCallBack();
    void cacheHitAnswersAtOnceWithoutRequest();
    void cacheFileFormatAndKey();
    void unusableCacheIsRegenerated_data();
    void unusableCacheIsRegenerated();
    void wordModelSelectsHeadersAndCacheFile();

private:
    // "LEVEL message" for every line of the log.
    QStringList logLines() const;
    // The service's cache root lies inside the per-test temporary directory, so cache files never
    // outlive a test.
    QString cacheDir() const { return QDir(m_dir->path()).filePath(QStringLiteral("cache")); }
    void answerWellForAllCharacters();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HttpTestServer> m_server;
    std::unique_ptr<ApiClient> m_api;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<AppLogger> m_logger;
    std::unique_ptr<WordBankService> m_service;
};

// Each test starts from a fresh directory, server, client, settings and logger. The settings store
// lives in the temporary directory, so model choices made by one test cannot reach another.
void TestWordBankService::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_server = std::make_unique<HttpTestServer>();
    QVERIFY(m_server->listen());
    m_api = std::make_unique<ApiClient>(m_server->baseUrl());
    m_settings = std::make_unique<SettingsStore>(m_dir->path());
    m_logger = std::make_unique<AppLogger>(m_dir->path());
    m_service = std::make_unique<WordBankService>(m_api.get(), cacheDir(), m_settings.get());
    m_service->setLogger(m_logger.get());
    // The default handler answers every batch well. Tests that need failures replace it
    // afterwards.
    answerWellForAllCharacters();
}

void TestWordBankService::cleanup()
{
    // The service was given raw pointers to the client, settings and logger, so it is destroyed
    // before them. The rest go in reverse order of creation.
    m_service.reset();
    m_logger.reset();
    m_settings.reset();
    m_api.reset();
    m_server.reset();
    m_dir.reset();
}

void TestWordBankService::answerWellForAllCharacters()
{
    m_server->setHandler("POST", kWordsPath, [](const RecordedRequest &request) {
        return aiReply(wordsAnswer(charsOf(request)));
    });
}

QStringList TestWordBankService::logLines() const
{
    QFile file(m_logger->filePath());
    // A missing log file yields an empty list, which the empty-scope test relies on.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    const QStringList raw = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : raw)
        lines.append(line.section(QLatin1Char(' '), 1));
    return lines;
}

void TestWordBankService::buildsInBatchesOfTwentyWithProgress()
{
    // The second hanRun(5) repeats the first five characters, and the Latin letters and the
    // full-width comma are not Han. Trace: 45 distinct characters remain, giving batches of 20, 20
    // and 5.
    const Scope scope = scopeOf(hanRun(45) + QStringLiteral("abc，") + hanRun(5));
    ResultCatcher<AiWordBank> done;
    ProgressLog progress;
    m_service->buildWordBank(scope, done.callback(), progress.callback());
    // A real build must not call back before returning; the result arrives through the event loop.
    QCOMPARE(done.count(), 0);
    QVERIFY(done.wait());

    QVERIFY(done.last().ok);
    QCOMPARE(done.last().value.size(), 45);
    QCOMPARE(done.last().value.words.value(QChar(char16_t(0x5C00))),
             QStringList({QStringLiteral("尀一"), QStringLiteral("二尀")}));
    // Progress is cumulative after each batch, with the total taken from the distinct character
    // count.
    QCOMPARE(*progress.steps, QStringList({"20/45", "40/45", "45/45"}));

    const QList<RecordedRequest> requests = m_server->requests();
    QCOMPARE(requests.size(), 3);
    const QList<int> batchSizes{20, 20, 5};
    int offset = 0;
    for (int i = 0; i < 3; ++i) {
        // Splitting on an empty separator with SkipEmptyParts yields single characters. Each
        // request must carry its slice in scope order.
        QCOMPARE(charsOf(requests[i]), hanRun(45).mid(offset, batchSizes[i]).split(QString(), Qt::SkipEmptyParts));
        QCOMPARE(requests[i].json().object().value(QStringLiteral("Context")).toString(), scope.lessonsJson);
        // With no service or model in the settings, neither header is sent and the log reports the
        // default model.
        QVERIFY(!requests[i].hasHeader("Y-Model"));
        QVERIFY(!requests[i].hasHeader("Y-ServiceName"));
        offset += batchSizes[i];
    }
    QCOMPARE(logLines(), QStringList({QStringLiteral("INFO AI 组词开始：45 字，3 批，上下文 5 字，模型 默认"),
                                      QStringLiteral("INFO AI 组词完成：45 字有词（3 批）")}));
    // Empty service and model names give the key for the default settings, under which the build
    // saved its result.
    QVERIFY(QFile::exists(m_service->cacheFilePath(WordBankService::cacheKey(scope, {}, {}))));

    test::spinEventLoop(100);
    // Extra spinning proves that the callback fires once only.
    QCOMPARE(done.count(), 1);
}

void TestWordBankService::failingBatchEndsTheBuild_data()
{
    QTest::addColumn<int>("characters");
    QTest::addColumn<int>("failingBatch");
    QTest::addColumn<QString>("failure"); // "error", "garbage" or "refusal"
    QTest::addColumn<ErrorKind>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("logLine");

    // Line breaks become spaces and the excerpt stops after 300 characters.
    const QString garbage = QStringLiteral("抱歉，\r\n") + QString(400, QLatin1Char('x'));
    // Trace: "\r" and "\n" each become a space, so "抱歉，  " is five characters; with 295 x's the
    // excerpt is exactly 300.
    const QString excerpt = QStringLiteral("抱歉，  ") + QString(295, QLatin1Char('x'));

    QTest::newRow("server error in batch 3 of 3")
        << 45 << 3 << "error" << ErrorKind::Server << QStringLiteral("服务繁忙")
        << QStringLiteral("ERROR AI 组词失败（第 3/3 批）：服务繁忙");
    QTest::newRow("unreadable answer in batch 2 of 3")
        << 45 << 2 << garbage << ErrorKind::AiContent << QStringLiteral("AI 词库格式异常")
        << QStringLiteral("ERROR AI 组词解析失败（第 2/3 批）：AI 词库格式异常；响应片段：") + excerpt;
    // With 21 characters, batch 2 holds only the 21st. Its content refusal is reported as is, with
    // no per-character retry.
    QTest::newRow("one-character batch refused for content is not retried")
        << 21 << 2 << "refusal" << ErrorKind::Server << kBatchRefusal
        << QStringLiteral("ERROR AI 组词失败（第 2/2 批）：") + kBatchRefusal;
}

void TestWordBankService::failingBatchEndsTheBuild()
{
    QFETCH(int, characters);
    QFETCH(int, failingBatch);
    QFETCH(QString, failure);
    QFETCH(ErrorKind, kind);
    QFETCH(QString, message);
    QFETCH(QString, logLine);

    // Batch k starts at index (k - 1) * 20, so its first character identifies the request to fail.
    const QString first = hanRun(characters).mid((failingBatch - 1) * 20, 1);
    m_server->setHandler("POST", kWordsPath, [=](const RecordedRequest &request) {
        const QStringList chars = charsOf(request);
        if (chars.first() != first)
            return aiReply(wordsAnswer(chars));
        if (failure == QStringLiteral("error"))
            return aiRefusal(QStringLiteral("服务繁忙"));
        if (failure == QStringLiteral("refusal"))
            return aiRefusal(kBatchRefusal);
        // For the garbage row, the failure column itself is the model text that gets returned.
        return aiReply(failure);
    });

    const Scope scope = scopeOf(hanRun(characters));
    ResultCatcher<AiWordBank> done;
    m_service->buildWordBank(scope, done.callback(), {});
    QVERIFY(done.wait());
    QVERIFY(!done.last().ok);
    QCOMPARE(done.last().error.kind, kind);
    QCOMPARE(done.last().error.message, message);
    // The request count equals the failing batch number, so batches after a failure are never
    // sent.
    QCOMPARE(m_server->requestCount(), failingBatch);
    // Only the start line and the error line are written; a failed build logs no completion line.
    QCOMPARE(logLines().size(), 2);
    QCOMPARE(logLines().last(), logLine);
    // A failed build leaves no cache file behind.
    QVERIFY(!QFile::exists(m_service->cacheFilePath(WordBankService::cacheKey(scope, {}, {}))));
    test::spinEventLoop(100);
    QCOMPARE(done.count(), 1);
}

void TestWordBankService::contentSafetyRetriesOneCharacterAtATime_data()
{
    QTest::addColumn<QString>("chars");
    QTest::addColumn<QString>("singles"); // how each refused character fares alone
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("bankChars");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("progress");
    QTest::addColumn<QStringList>("log");

    const QString twentyThree = hanRun(23);
    const QString blocked = twentyThree.mid(1, 1);
    // Trace: batch 1 of 20 is refused and retried as 20 single requests, one of which is refused,
    // and then batch 2 of 3 succeeds, for 22 requests. The retries add no progress steps, and 22
    // characters end with words.
    QTest::newRow("one bad character in a full batch: the build goes on")
        << twentyThree << blocked + QStringLiteral(":refusal") << true
        << twentyThree.left(1) + twentyThree.mid(2) << 1 + 20 + 1 << "20/23,23/23"
        << QStringList{QStringLiteral("INFO AI 组词开始：23 字，2 批，上下文 5 字，模型 默认"),
                       QStringLiteral("INFO AI 组词第 1/2 批被内容安全拦截，逐字重试"),
                       QStringLiteral("ERROR AI 组词失败（单字 %1，内容安全逐字重试）：%2").arg(blocked, kSingleRefusal),
                       QStringLiteral("INFO AI 组词完成：22 字有词（2 批）")};
    // 春 is refused and 雨 fails with a server error, so four requests leave only 风. The build still
    // succeeds.
    QTest::newRow("only the second of three succeeds")
        << QStringLiteral("春风雨") << QStringLiteral("春:refusal,雨:error") << true
        << QStringLiteral("风") << 4 << "3/3"
        << QStringList{QStringLiteral("INFO AI 组词开始：3 字，1 批，上下文 5 字，模型 默认"),
                       QStringLiteral("INFO AI 组词第 1/1 批被内容安全拦截，逐字重试"),
                       QStringLiteral("ERROR AI 组词失败（单字 春，内容安全逐字重试）：") + kSingleRefusal,
                       QStringLiteral("ERROR AI 组词失败（单字 雨，内容安全逐字重试）：服务繁忙")};
    // When every single-character retry fails, the build fails with the batch's refusal rather
    // than any single error, reports no progress and writes no cache.
    QTest::newRow("all three fail: the batch's refusal is reported")
        << QStringLiteral("春风雨") << QStringLiteral("春:refusal,风:garbage,雨:error") << false
        << QString() << 4 << ""
        << QStringList{QStringLiteral("INFO AI 组词开始：3 字，1 批，上下文 5 字，模型 默认"),
                       QStringLiteral("INFO AI 组词第 1/1 批被内容安全拦截，逐字重试"),
                       QStringLiteral("ERROR AI 组词失败（单字 春，内容安全逐字重试）：") + kSingleRefusal,
                       QStringLiteral("ERROR AI 组词解析失败（单字 风，内容安全逐字重试）：AI 词库格式异常"),
                       QStringLiteral("ERROR AI 组词失败（单字 雨，内容安全逐字重试）：服务繁忙")};
}

void TestWordBankService::contentSafetyRetriesOneCharacterAtATime()
{
    QFETCH(QString, chars);
    QFETCH(QString, singles);
    QFETCH(bool, ok);
    QFETCH(QString, bankChars);
    QFETCH(int, requests);
    QFETCH(QString, progress);
    QFETCH(QStringList, log);

    QHash<QString, QString> fate;
    for (const QString &entry : singles.split(QLatin1Char(','))) {
        fate.insert(entry.section(QLatin1Char(':'), 0, 0), entry.section(QLatin1Char(':'), 1));
    }
    // A batch is refused when it holds a marked character and more than one character. A lone
    // marked character meets its own fate: "refusal", "garbage" (unparsable text) or, otherwise, a
    // server error.
    m_server->setHandler("POST", kWordsPath, [fate](const RecordedRequest &request) {
        const QStringList asked = charsOf(request);
        bool anyBad = false;
        for (const QString &ch : asked)
            anyBad = anyBad || fate.contains(ch);
        if (!anyBad)
            return aiReply(wordsAnswer(asked));
        if (asked.size() > 1)
            return aiRefusal(kBatchRefusal);
        const QString what = fate.value(asked.first());
        if (what == QStringLiteral("refusal"))
            return aiRefusal(kSingleRefusal);
        if (what == QStringLiteral("garbage"))
            return aiReply(QStringLiteral("无法组词"));
        return aiRefusal(QStringLiteral("服务繁忙"));
    });

    const Scope scope = scopeOf(chars);
    ResultCatcher<AiWordBank> done;
    ProgressLog steps;
    m_service->buildWordBank(scope, done.callback(), steps.callback());
    QVERIFY(done.wait());
    QCOMPARE(done.last().ok, ok);
    if (ok) {
        QString got;
        // Collects, in input order, the characters that ended up in the bank, so the comparison
        // checks both membership and the count.
        for (const QChar ch : chars) {
            if (done.last().value.words.contains(ch))
                got.append(ch);
        }
        QCOMPARE(got, bankChars);
        QCOMPARE(done.last().value.size(), int(bankChars.size()));
    } else {
        QCOMPARE(done.last().error.message, kBatchRefusal);
        QCOMPARE(done.last().error.kind, ErrorKind::Server);
    }
    QCOMPARE(m_server->requestCount(), requests);
    QCOMPARE(steps.steps->join(QLatin1Char(',')), progress);
    QCOMPARE(logLines(), log);
    // A cache file exists exactly when the build succeeded.
    QCOMPARE(QFile::exists(m_service->cacheFilePath(WordBankService::cacheKey(scope, {}, {}))), ok);
}

void TestWordBankService::wordsForCharactersOutsideTheBatchAreKept()
{
    m_server->setHandler("POST", kWordsPath, [](const RecordedRequest &) {
        // The answer includes 秋 although only 春 was asked for. The expected bank keeps both, and
        // the completion line counts 2.
        return aiReply(wordsAnswer({QStringLiteral("春"), QStringLiteral("秋")}));
    });
    ResultCatcher<AiWordBank> done;
    m_service->buildWordBank(scopeOf(QStringLiteral("春")), done.callback(), {});
    QVERIFY(done.wait());
    QCOMPARE(bankText(done.last().value), QStringLiteral("春=春一/二春;秋=秋一/二秋"));
    QCOMPARE(logLines().last(), QStringLiteral("INFO AI 组词完成：2 字有词（1 批）"));
}

void TestWordBankService::emptyScopeAnswersAtOnceWithoutAnything()
{
    ResultCatcher<AiWordBank> done;
    // Nothing here passes isHan: Latin letters, full-width punctuation, digits, a space, and 𠀀,
    // which is held as a surrogate pair. The callback fires before the call returns; no request is
    // sent, nothing is logged and the cache directory is never created.
    m_service->buildWordBank(scopeOf(QStringLiteral("abc，。123 𠀀")), done.callback(), {});
    QCOMPARE(done.count(), 1);
    QVERIFY(done.last().ok);
    QVERIFY(done.last().value.isEmpty());
    test::spinEventLoop(50);
    QCOMPARE(m_server->requestCount(), 0);
    QVERIFY(logLines().isEmpty());
    QVERIFY(!QDir(cacheDir()).exists());
}

void TestWordBankService::supersededAndCancelledBuildsNeverCallBack()
{
    m_server->setHandler("POST", kWordsPath, [](const RecordedRequest &request) {
        HttpReply reply = aiReply(wordsAnswer(charsOf(request)));
        // Replies are marked as held; the test lets them go with releaseHeld only after issuing
        // its next step.
        reply.hold = true;
        return reply;
    });

    // A newer build supersedes the waiting one.
    ResultCatcher<AiWordBank> first;
    ResultCatcher<AiWordBank> second;
    ProgressLog firstProgress;
    m_service->buildWordBank(scopeOf(QStringLiteral("春")), first.callback(), firstProgress.callback());
    // Waiting for the request makes sure the first build is in flight before the second supersedes
    // it.
    QVERIFY(m_server->waitForRequests(1));
    m_service->buildWordBank(scopeOf(QStringLiteral("秋")), second.callback(), {});
    QVERIFY(m_server->waitForRequests(2));
    m_server->releaseHeld();
    QVERIFY(second.wait());
    // Spinning after the second result gives any late callback for the first build time to be
    // counted.
    test::spinEventLoop(200);
    QCOMPARE(first.count(), 0);
    QVERIFY(firstProgress.steps->isEmpty());
    QCOMPARE(second.count(), 1);
    QCOMPARE(bankText(second.last().value), QStringLiteral("秋=秋一/二秋"));
    // The superseded build wrote no cache for its scope.
    QVERIFY(!QFile::exists(
        m_service->cacheFilePath(WordBankService::cacheKey(scopeOf(QStringLiteral("春")), {}, {}))));

    // A cancelled build ends silently, caches nothing, and the service stays usable.
    ResultCatcher<AiWordBank> cancelled;
    const Scope scope = scopeOf(QStringLiteral("冬"));
    m_service->buildWordBank(scope, cancelled.callback(), {});
    QVERIFY(m_server->waitForRequests(3));
    // The cancel comes before the held reply is released, so the reply arrives after cancellation.
    m_service->cancel();
    m_server->releaseHeld();
    test::spinEventLoop(300);
    QCOMPARE(cancelled.count(), 0);
    QVERIFY(!QFile::exists(m_service->cacheFilePath(WordBankService::cacheKey(scope, {}, {}))));

    // The service going away while its request is out is just as quiet.
    ResultCatcher<AiWordBank> orphaned;
    m_service->buildWordBank(scopeOf(QStringLiteral("夏")), orphaned.callback(), {});
    QVERIFY(m_server->waitForRequests(4));
    // The service is destroyed while its request is still out. Its callback must stay silent after
    // the reply is released.
    m_service.reset();
    m_server->releaseHeld();
    test::spinEventLoop(300);
    QCOMPARE(orphaned.count(), 0);
}

void TestWordBankService::cacheHitAnswersAtOnceWithoutRequest()
{
    const Scope scope = scopeOf(hanRun(45));
    ResultCatcher<AiWordBank> built;
    m_service->buildWordBank(scope, built.callback(), {});
    QVERIFY(built.wait());
    QVERIFY(built.last().ok);
    m_server->clearRequests();

    ResultCatcher<AiWordBank> cached;
    ProgressLog progress;
    m_service->buildWordBank(scope, cached.callback(), progress.callback());
    // The cache hit answers before the call returns, with a value equal to the built one and no
    // progress steps.
    QCOMPARE(cached.count(), 1);
    QVERIFY(cached.last().ok);
    QCOMPARE(cached.last().value, built.last().value);
    QVERIFY(progress.steps->isEmpty());
    test::spinEventLoop(50);
    QCOMPARE(m_server->requestCount(), 0);
    QCOMPARE(logLines().last(), QStringLiteral("INFO AI 组词缓存命中：45 字有词"));
}

void TestWordBankService::cacheFileFormatAndKey()
{
    // A context other than the default changes the key, which the fixed hash below depends on.
    Scope scope = scopeOf(QStringLiteral("春"), QStringLiteral("春天"));
    // SHA-1 of "春\n春天\nsvc\nm\nv2" in UTF-8, computed independently.
    QCOMPARE(WordBankService::cacheKey(scope, QStringLiteral("svc"), QStringLiteral("m")),
             QStringLiteral("45e6f1ad74597140db8e1009a97ac29ce1d37861"));
    // Cache files sit at <cache dir>/wordbank/<key>.json.
    QCOMPARE(m_service->cacheFilePath(QStringLiteral("k")),
             QDir(cacheDir()).filePath(QStringLiteral("wordbank/k.json")));

    ResultCatcher<AiWordBank> done;
    m_service->buildWordBank(scope, done.callback(), {});
    QVERIFY(done.wait());
    QFile file(m_service->cacheFilePath(WordBankService::cacheKey(scope, {}, {})));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The cache is compact JSON holding version 1 and a map from character to words.
    QCOMPARE(QString::fromUtf8(file.readAll()),
             QStringLiteral(R"({"version":1,"words":{"春":["春一","二春"]}})"));
}

void TestWordBankService::unusableCacheIsRegenerated_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<ErrorKind>("kind");
    QTest::addColumn<QString>("reason");

    // A version other than 1, or no version at all, is a mismatch. An empty file, truncated JSON
    // or a non-object is treated as damage. All three of these are BadData.
    QTest::newRow("other version") << QByteArray(R"({"version":2,"words":{"春":["春风"]}})")
                                   << ErrorKind::BadData << QStringLiteral("词库缓存版本不匹配");
    QTest::newRow("version missing") << QByteArray(R"({"words":{"春":["春风"]}})")
                                     << ErrorKind::BadData << QStringLiteral("词库缓存版本不匹配");
    QTest::newRow("empty file") << QByteArray() << ErrorKind::BadData
                                << QStringLiteral("词库缓存损坏");
    QTest::newRow("cut short") << QByteArray(R"({"version":1,"words":{"春":["春)")
                               << ErrorKind::BadData << QStringLiteral("词库缓存损坏");
    QTest::newRow("array") << QByteArray("[]") << ErrorKind::BadData
                           << QStringLiteral("词库缓存损坏");
    // JSON that parses but leaves no usable word is NotFound. Non-strings, blanks and the empty
    // character key are all dropped.
    QTest::newRow("empty word list") << QByteArray(R"({"version":1,"words":{"春":[]}})")
                                     << ErrorKind::NotFound << QStringLiteral("词库缓存为空");
    QTest::newRow("only non-strings and blanks")
        << QByteArray(R"({"version":1,"words":{"春":[1,null,""],"":["春风"]}})")
        << ErrorKind::NotFound << QStringLiteral("词库缓存为空");
}

void TestWordBankService::unusableCacheIsRegenerated()
{
    QFETCH(QByteArray, content);
    QFETCH(ErrorKind, kind);
    QFETCH(QString, reason);

    const Scope scope = scopeOf(QStringLiteral("春"));
    const QString key = WordBankService::cacheKey(scope, {}, {});
    // The wordbank directory is created first, because nothing has been written into the cache
    // yet.
    QVERIFY(QDir().mkpath(QFileInfo(m_service->cacheFilePath(key)).absolutePath()));
    {
        QFile file(m_service->cacheFilePath(key));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // loadCache is checked directly first. The build must then ignore the bad file, send one
    // request and overwrite it with a good one.
    const Result<AiWordBank> loaded = m_service->loadCache(key);
    QVERIFY(!loaded.ok);
    QCOMPARE(loaded.error.kind, kind);
    QCOMPARE(loaded.error.message, reason);

    ResultCatcher<AiWordBank> done;
    m_service->buildWordBank(scope, done.callback(), {});
    QVERIFY(done.wait());
    QVERIFY(done.last().ok);
    QCOMPARE(m_server->requestCount(), 1);
    QFile file(m_service->cacheFilePath(key));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray(R"({"version":1,"words":{"春":["春一","二春"]}})"));
}

void TestWordBankService::wordModelSelectsHeadersAndCacheFile()
{
    const Scope scope = scopeOf(QStringLiteral("春"));
    // The chosen service and model are sent as request headers, and the model name appears in the
    // start log line.
    m_settings->setWordService(QStringLiteral("文心"));
    m_settings->setWordModel(QStringLiteral("m1"));
    ResultCatcher<AiWordBank> done;
    m_service->buildWordBank(scope, done.callback(), {});
    QVERIFY(done.wait());
    QCOMPARE(m_server->lastRequest().header("Y-Model"), QByteArray("m1"));
    QCOMPARE(m_server->lastRequest().header("Y-ServiceName"), QByteArray("%E6%96%87%E5%BF%83"));
    QVERIFY(logLines().first().endsWith(QStringLiteral("模型 m1")));

    // Another model means another file: the first one is no cache hit for it.
    m_settings->setWordModel(QStringLiteral("m2"));
    // The catcher is reused across builds and keeps counting, so this wait is for its second
    // result.
    m_service->buildWordBank(scope, done.callback(), {});
    QVERIFY(done.wait(2));
    QCOMPARE(m_server->requestCount(), 2);
    QCOMPARE(m_server->lastRequest().header("Y-Model"), QByteArray("m2"));
    // A different model gives a different key: a second request is sent and a second file is
    // written.
    QCOMPARE(QDir(QDir(cacheDir()).filePath(QStringLiteral("wordbank"))).entryList(QDir::Files).size(), 2);

    // Each build reads the settings afresh; back to m1 hits the first file.
    m_settings->setWordModel(QStringLiteral("m1"));
    m_service->buildWordBank(scope, done.callback(), {});
    // Back on m1, the first file is a cache hit. The third result arrives before the call returns,
    // and no request is sent.
    QCOMPARE(done.count(), 3);
    QCOMPARE(m_server->requestCount(), 2);
}

QTEST_GUILESS_MAIN(TestWordBankService)
#include "tst_wordbankservice.moc"
