#pragma once

#include <QMutex>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <utility>
#include <vector>

namespace bw::server {

// The bound on request body bytes held in memory by all connections
// together. A connection reserves what it is about to buffer before it reads
// it; when nothing is left it stops reading until another one releases.
class BodyBudget {
public:
    explicit BodyBudget(qint64 limitBytes) : m_limit(limitBytes) {}

    qint64 limit() const { return m_limit; }
    qint64 used() const { return m_used.load(); }

    bool tryReserve(qint64 bytes);
    void release(qint64 bytes);

    // Listeners are called on the releasing thread after bytes were released.
    int addListener(std::function<void()> listener);
    void removeListener(int id);

private:
    const qint64 m_limit;
    std::atomic<qint64> m_used = 0;
    QMutex m_listenersMutex;
    std::vector<std::pair<int, std::function<void()>>> m_listeners;
    int m_nextListenerId = 1;
};

} // namespace bw::server
