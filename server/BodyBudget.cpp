/*
 * Shares one byte limit among threads without a lock on the count, and after each release calls
 * every registered listener so stalled readers can try to reserve again.
 */
#include "server/BodyBudget.h"

#include <QMutexLocker>

namespace bw::server {

bool BodyBudget::tryReserve(qint64 bytes)
{
    qint64 used = m_used.load();
    // On a race compare_exchange_weak reloads used, so the limit check is redone against the fresh
    // count before the next attempt.
    do {
        if (used + bytes > m_limit)
            return false;
    } while (!m_used.compare_exchange_weak(used, used + bytes));
    return true;
}

void BodyBudget::release(qint64 bytes)
{
    // A zero or negative release changes nothing and wakes no listener.
    if (bytes <= 0)
        return;
    m_used.fetch_sub(bytes);
    QMutexLocker lock(&m_listenersMutex);
    for (const auto &listener : m_listeners)
        listener.second();
}

int BodyBudget::addListener(std::function<void()> listener)
{
    QMutexLocker lock(&m_listenersMutex);
    const int id = m_nextListenerId++;
    m_listeners.emplace_back(id, std::move(listener));
    return id;
}

void BodyBudget::removeListener(int id)
{
    QMutexLocker lock(&m_listenersMutex);
    std::erase_if(m_listeners, [id](const auto &listener) { return listener.first == id; });
}

} // namespace bw::server
