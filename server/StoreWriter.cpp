/*
 * Runs queued store writes on worker threads, each with a store connection opened on that thread
 * by the factory. submit (in the header) wraps a write as a Job; enqueue adds it to m_queue under
 * m_mutex and wakes one thread. Each woken thread takes up to m_maxBatch jobs and runs them in one
 * batch. startWriting must come before any job can run, and stopWriting lets the threads drain the
 * queue before they end.
 */
#include "server/StoreWriter.h"

#include <QMutexLocker>

#include <algorithm>

#include <vector>

namespace bw::server {

// Both counts are raised to at least 1, so a zero thread count or batch size still gives one
// thread taking one job.
StoreWriter::StoreWriter(StoreFactory openStore, int threads, size_t maxBatch)
    : m_openStore(std::move(openStore)), m_threadCount(std::max(1, threads)), m_maxBatch(std::max<size_t>(1, maxBatch))
{
}

StoreWriter::~StoreWriter()
{
    stopWriting();
}

QString StoreWriter::startWriting()
{
    for (int i = 0; i < m_threadCount; ++i) {
        m_threads.push_back(std::unique_ptr<QThread>(QThread::create([this] { writeUntilStopped(); })));
        m_threads.back()->start();
    }
    // Waits until every thread has either opened its store or recorded a failure; each thread
    // releases exactly once on both paths.
    m_started.acquire(m_threadCount);
    QMutexLocker lock(&m_mutex);
    // With several failing threads, only the message written last is kept.
    const QString failure = m_startFailure;
    lock.unlock();
    if (!failure.isEmpty())
        stopWriting();
    return failure;
}

void StoreWriter::stopWriting()
{
    {
        QMutexLocker lock(&m_mutex);
        m_stopping = true;
        m_wake.wakeAll();
    }
    // Threads leave their loop only once the queue is empty, so jobs already queued still run
    // before this returns; clearing m_threads makes a second call, such as the one in the
    // destructor, do nothing.
    for (const auto &thread : m_threads)
        thread->wait();
    m_threads.clear();
}

void StoreWriter::enqueue(Job job)
{
    QMutexLocker lock(&m_mutex);
    m_queue.push_back(std::move(job));
    m_wake.wakeOne();
}

void StoreWriter::writeUntilStopped()
{
    // A database connection is used only on the thread that opened it.
    auto opened = m_openStore();
    if (!opened.ok) {
        {
            QMutexLocker lock(&m_mutex);
            m_startFailure = opened.error.message + QStringLiteral("：") + opened.error.detail;
        }
        m_started.release();
        return;
    }
    const std::unique_ptr<IServerStore> store = std::move(opened.value);
    m_started.release();
    while (true) {
        std::deque<Job> batch;
        {
            QMutexLocker lock(&m_mutex);
            while (m_queue.empty() && !m_stopping)
                m_wake.wait(&m_mutex);
            if (m_queue.empty())
                break;
            // With maxBatch 1 and three threads, each thread takes a single job, so three writes
            // run side by side.
            while (!m_queue.empty() && batch.size() < m_maxBatch) {
                batch.push_back(std::move(m_queue.front()));
                m_queue.pop_front();
            }
        }
        runBatch(*store, batch);
    }
}

void StoreWriter::runBatch(IServerStore &store, std::deque<Job> &batch)
{
    // If the batch cannot begin, no job runs and every job finishes with that error.
    if (const auto begun = store.beginBatch(); !begun.ok) {
        for (Job &job : batch)
            job.finish(&begun.error);
        return;
    }
    std::vector<bool> finished(batch.size(), false);
    for (size_t i = 0; i < batch.size(); ++i) {
        if (const auto begun = store.beginWrite(); !begun.ok) {
            batch[i].finish(&begun.error);
            finished[i] = true;
        } else if (batch[i].run(store)) {
            store.commitWrite();
        } else {
            store.rollbackWrite();
        }
    }
    // If the closing commit fails, every job not already finished, successful ones included,
    // reports this commit error instead of its own result.
    const auto committed = store.endBatch();
    for (size_t i = 0; i < batch.size(); ++i) {
        if (!finished[i])
            batch[i].finish(committed.ok ? nullptr : &committed.error);
    }
}

} // namespace bw::server
