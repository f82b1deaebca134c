#include "server/StoreWriter.h"

#include <QMutexLocker>

#include <vector>

namespace bw::server {

namespace {

constexpr size_t kMaxBatch = 64;

} // namespace

StoreWriter::StoreWriter(StoreFactory openStore) : m_openStore(std::move(openStore)) {}

StoreWriter::~StoreWriter()
{
    stopWriting();
}

QString StoreWriter::startWriting()
{
    start();
    m_started.acquire();
    return m_startFailure;
}

void StoreWriter::stopWriting()
{
    {
        QMutexLocker lock(&m_mutex);
        m_stopping = true;
        m_wake.wakeAll();
    }
    wait();
}

void StoreWriter::enqueue(Job job)
{
    QMutexLocker lock(&m_mutex);
    m_queue.push_back(std::move(job));
    m_wake.wakeOne();
}

void StoreWriter::run()
{
    // A database connection is used only on the thread that opened it.
    auto opened = m_openStore();
    if (!opened.ok) {
        m_startFailure = opened.error.message + QStringLiteral("：") + opened.error.detail;
        m_started.release();
        return;
    }
    m_store = std::move(opened.value);
    m_started.release();
    while (true) {
        std::deque<Job> batch;
        {
            QMutexLocker lock(&m_mutex);
            while (m_queue.empty() && !m_stopping)
                m_wake.wait(&m_mutex);
            if (m_queue.empty())
                break;
            while (!m_queue.empty() && batch.size() < kMaxBatch) {
                batch.push_back(std::move(m_queue.front()));
                m_queue.pop_front();
            }
        }
        runBatch(batch);
    }
    m_store.reset();
}

void StoreWriter::runBatch(std::deque<Job> &batch)
{
    if (const auto begun = m_store->beginBatch(); !begun.ok) {
        for (Job &job : batch)
            job.finish(&begun.error);
        return;
    }
    std::vector<bool> finished(batch.size(), false);
    for (size_t i = 0; i < batch.size(); ++i) {
        if (const auto begun = m_store->beginWrite(); !begun.ok) {
            batch[i].finish(&begun.error);
            finished[i] = true;
        } else if (batch[i].run(*m_store)) {
            m_store->commitWrite();
        } else {
            m_store->rollbackWrite();
        }
    }
    const auto committed = m_store->endBatch();
    for (size_t i = 0; i < batch.size(); ++i) {
        if (!finished[i])
            batch[i].finish(committed.ok ? nullptr : &committed.error);
    }
}

} // namespace bw::server
