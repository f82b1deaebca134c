// The application context hands the AI services what they need: the word
// bank writes into the context's log and caches under the data folder.

#include "ai/ILessonOcrService.h"
#include "ai/WordBankService.h"
#include "app/AppLogger.h"
#include "app/context/AppContext.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace bw;

class TestAiContext : public QObject {
    Q_OBJECT

private slots:
    void wordBankUsesTheContextsLogAndCacheFolder();
};

// Writes a cache file at the path the context's word bank computes, then checks that building
// answers from it and logs the hit.
void TestAiContext::wordBankUsesTheContextsLogAndCacheFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The context keeps its data under the temporary folder, so the test touches no real data.
    const std::unique_ptr<AppContext> context = AppContext::create(dir.path());
    QVERIFY(context->wordBank);
    QVERIFY(context->lessonOcr);
    QVERIFY(context->lessonOcr->lastModelLabel().isEmpty());

    Scope scope;
    scope.writingChars = QStringLiteral("春");
    const QString key = WordBankService::cacheKey(scope, {}, {});
    const QString path = context->wordBank->cacheFilePath(key);
    // The cache must sit at <data>/cache/wordbank/<key>.json.
    QCOMPARE(QFileInfo(path).absoluteFilePath(),
             QFileInfo(QDir(dir.path()).filePath(QStringLiteral("cache/wordbank/") + key + QStringLiteral(".json")))
                 .absoluteFilePath());
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A version 1 cache holding one character with one word.
    file.write(R"({"version":1,"words":{"春":["春天"]}})");
    file.close();

    bool answered = false;
    context->wordBank->buildWordBank(scope, [&answered](Result<AiWordBank> result) {
        answered = result.ok && result.value.size() == 1;
    });
    // Checked right after the call, so a cache hit must call back before buildWordBank returns.
    QVERIFY(answered);

    QFile log(context->logger->filePath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    // The hit is logged with the number of characters that have words.
    QVERIFY(QString::fromUtf8(log.readAll()).contains(QStringLiteral("INFO AI 组词缓存命中：1 字有词")));
}

QTEST_MAIN(TestAiContext)
#include "tst_aicontext.moc"
