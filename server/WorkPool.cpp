/*
 * Runs work on a bounded thread pool. tryRun refuses once threads plus maxWaiting jobs are
 * pending.
 */
#include "server/WorkPool.h"

namespace bw::server {

WorkPool::WorkPool(const QString &name, int threads, int maxWaiting)
    : m_maxPending(threads + maxWaiting)
{
    m_pool.setObjectName(name);
    m_pool.setMaxThreadCount(threads);
    m_pool.setExpiryTimeout(-1);
}

WorkPool::~WorkPool()
{
    finish();
}

bool WorkPool::tryRun(std::function<void()> work)
{
    // Reserving the slot before the check stops two concurrent callers from both taking the last
    // slot. With 2 threads and 3 waiting, a sixth pending job is refused.
    if (m_pending.fetch_add(1) >= m_maxPending) {
        m_pending.fetch_sub(1);
        return false;
    }
    m_pool.start([this, work = std::move(work)] {
        work();
        m_pending.fetch_sub(1);
    });
    return true;
}

void WorkPool::finish()
{
    m_pool.waitForDone();
}

} // namespace bw::server
