#pragma once

#include <QHash>
#include <QMutex>
#include <QString>

namespace bw::server {

// Allows a number of attempts per key (a client address) in each window of
// time. Shared by all worker threads.
class RateLimiter {
public:
    RateLimiter(int attempts, qint64 windowMs) : m_attempts(attempts), m_windowMs(windowMs) {}

    // Counts an attempt: 0 when it is allowed, otherwise the milliseconds
    // until the key may try again.
    qint64 attempt(const QString &key, qint64 nowMs);

private:
    struct Window {
        qint64 startMs = 0;
        int count = 0;
    };

    const int m_attempts;
    const qint64 m_windowMs;
    QMutex m_mutex;
    QHash<QString, Window> m_windows;
    qint64 m_lastSweepMs = 0;
};

} // namespace bw::server
