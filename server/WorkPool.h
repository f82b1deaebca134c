#pragma once

#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>

namespace bw::server {

// A few threads for slow work (password hashing) that must not run on the
// threads serving requests, with a bound on the work waiting for them: past
// it, tryRun refuses and the caller answers "busy" instead of letting
// clients queue for longer than they would wait.
class WorkPool {
public:
    WorkPool(const QString &name, int threads, int maxWaiting);
    ~WorkPool();

    bool tryRun(std::function<void()> work);
    // Waits until everything started has finished.
    void finish();

    int threads() const { return m_pool.maxThreadCount(); }

private:
    QThreadPool m_pool;
    const int m_maxPending;
    std::atomic_int m_pending = 0;
};

} // namespace bw::server
