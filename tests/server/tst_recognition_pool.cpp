// The bound on recognitions running at once: every submitted recognition
// either runs on a reader of its own or is refused as busy, at once when
// the queue is full or when it waited too long, never left hanging.

#include "server/RecognitionPool.h"

#include <QTest>

#include <QElapsedTimer>

#include <atomic>
#include <mutex>
#include <thread>
#include <semaphore>

using namespace bw;
using namespace bw::server;

namespace {

// A reader that does no reading: the work passed to the pool decides how
// long it takes.
class IdleReader final : public IPageReader {
public:
    Result<OcrPage> read(const QImage &) override { return Result<OcrPage>::success({}); }
};

RecognitionPool::ReaderFactory idleReaders()
{
    return [] { return Result<std::unique_ptr<IPageReader>>::success(std::make_unique<IdleReader>()); };
}

OcrSettings limits(int maxRunning, int maxWaiting, int waitSeconds)
{
    OcrSettings settings;
    settings.maxRunning = maxRunning;
    settings.maxWaiting = maxWaiting;
    settings.waitSeconds = waitSeconds;
    return settings;
}

// What happened to the submitted jobs.
struct Outcomes {
    std::atomic_int ran = 0;
    std::atomic_int refused = 0;
    std::atomic_int running = 0;
    std::atomic_int mostAtOnce = 0;
    std::mutex mutex;
    QStringList refusals;

    int answered() const { return ran + refused; }
};

// Submits a job that holds its reader until `release` is signalled.
void submitHeld(RecognitionPool &pool, Outcomes &outcomes, std::counting_semaphore<> &release)
{
    pool.submit(
        [&](IPageReader &) {
            const int now = ++outcomes.running;
            int most = outcomes.mostAtOnce;
            while (now > most && !outcomes.mostAtOnce.compare_exchange_weak(most, now)) {
            }
            release.acquire();
            --outcomes.running;
            ++outcomes.ran;
        },
        [&](const QString &message) {
            std::lock_guard lock(outcomes.mutex);
            outcomes.refusals.append(message);
            ++outcomes.refused;
        });
}

} // namespace

class TestRecognitionPool : public QObject {
    Q_OBJECT

private slots:
    void runsAtMostTheBoundAtOnce();
    void refusesWhenTheQueueIsFull_data();
    void refusesWhenTheQueueIsFull();
    void refusesWhoWaitedTooLong();
    void stoppingRefusesTheWaiting();
    void readerThatCannotLoad();
};

void TestRecognitionPool::runsAtMostTheBoundAtOnce()
{
    auto pool = std::make_unique<RecognitionPool>(limits(2, 10, 60), idleReaders());
    Outcomes outcomes;
    std::counting_semaphore<> release(0);
    for (int i = 0; i < 6; ++i)
        submitHeld(*pool, outcomes, release);
    QTRY_COMPARE(outcomes.running.load(), 2);
    QTest::qWait(100);
    QCOMPARE(outcomes.running.load(), 2);
    release.release(6);
    QTRY_COMPARE(outcomes.ran.load(), 6);
    QCOMPARE(outcomes.refused.load(), 0);
    QCOMPARE(outcomes.mostAtOnce.load(), 2);
}

void TestRecognitionPool::refusesWhenTheQueueIsFull_data()
{
    QTest::addColumn<int>("maxWaiting");
    QTest::addColumn<int>("waitSeconds");
    QTest::addColumn<int>("submitted");
    QTest::addColumn<int>("refusedAtOnce");
    QTest::newRow("one waits, the third is refused") << 1 << 60 << 3 << 1;
    QTest::newRow("nobody may wait") << 0 << 60 << 3 << 2;
    QTest::newRow("no time to wait") << 5 << 0 << 3 << 2;
}

void TestRecognitionPool::refusesWhenTheQueueIsFull()
{
    QFETCH(int, maxWaiting);
    QFETCH(int, waitSeconds);
    QFETCH(int, submitted);
    QFETCH(int, refusedAtOnce);
    auto pool = std::make_unique<RecognitionPool>(limits(1, maxWaiting, waitSeconds), idleReaders());
    Outcomes outcomes;
    std::counting_semaphore<> release(0);
    for (int i = 0; i < submitted; ++i)
        submitHeld(*pool, outcomes, release);
    // Refusals for a full queue come back before submit() returns.
    QCOMPARE(outcomes.refused.load(), refusedAtOnce);
    release.release(submitted);
    QTRY_COMPARE(outcomes.answered(), submitted);
    QCOMPARE(outcomes.ran.load(), submitted - refusedAtOnce);
    QCOMPARE(outcomes.refusals, QStringList(refusedAtOnce, RecognitionPool::busyMessage()));
}

void TestRecognitionPool::refusesWhoWaitedTooLong()
{
    auto pool = std::make_unique<RecognitionPool>(limits(1, 5, 1), idleReaders());
    Outcomes outcomes;
    std::counting_semaphore<> release(0);
    QElapsedTimer waited;
    waited.start();
    submitHeld(*pool, outcomes, release);
    submitHeld(*pool, outcomes, release);
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.refused.load(), 1, 5000);
    QVERIFY2(waited.elapsed() >= 900, qPrintable(QString::number(waited.elapsed())));
    QCOMPARE(outcomes.ran.load(), 0); // the first one is still reading
    release.release(2);
    QTRY_COMPARE(outcomes.ran.load(), 1);
}

void TestRecognitionPool::stoppingRefusesTheWaiting()
{
    auto pool = std::make_unique<RecognitionPool>(limits(2, 5, 60), idleReaders());
    Outcomes outcomes;
    std::counting_semaphore<> release(0);
    for (int i = 0; i < 4; ++i)
        submitHeld(*pool, outcomes, release);
    QTRY_COMPARE(outcomes.running.load(), 2);
    std::thread stopper([&] { pool.reset(); });
    QTest::qWait(300);
    release.release(4); // enough for all, should the waiting ones run after all
    stopper.join();
    // Stopping let the running two finish and answered every waiting one.
    QCOMPARE(outcomes.answered(), 4);
    QVERIFY(outcomes.ran >= 2);
    for (const QString &refusal : std::as_const(outcomes.refusals))
        QCOMPARE(refusal, QStringLiteral("服务器正在停止，请稍后再试"));
}

void TestRecognitionPool::readerThatCannotLoad()
{
    std::atomic_int made = 0;
    const auto failingOnce = [&made]() -> Result<std::unique_ptr<IPageReader>> {
        if (++made == 1)
            return Result<std::unique_ptr<IPageReader>>::failure({ErrorKind::NotFound, QStringLiteral("没有模型")});
        return Result<std::unique_ptr<IPageReader>>::success(std::make_unique<IdleReader>());
    };
    RecognitionPool pool(limits(1, 5, 60), failingOnce);
    QCOMPARE(made.load(), 0); // nothing is loaded before there is work
    Outcomes outcomes;
    std::counting_semaphore<> release(2);
    submitHeld(pool, outcomes, release);
    QTRY_COMPARE(outcomes.refused.load(), 1);
    QCOMPARE(outcomes.refusals, QStringList{QStringLiteral("没有模型")});
    // The next work tries again.
    submitHeld(pool, outcomes, release);
    QTRY_COMPARE(outcomes.ran.load(), 1);
}

QTEST_GUILESS_MAIN(TestRecognitionPool)
#include "tst_recognition_pool.moc"
