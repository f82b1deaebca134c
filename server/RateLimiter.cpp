/*
 * Counts attempts per key in fixed windows under one mutex, clearing expired windows from the map
 * at most once per window length.
 */
#include "server/RateLimiter.h"

#include <QMutexLocker>

namespace bw::server {

qint64 RateLimiter::attempt(const QString &key, qint64 nowMs)
{
    QMutexLocker lock(&m_mutex);
    if (nowMs - m_lastSweepMs > m_windowMs) {
        m_lastSweepMs = nowMs;
        m_windows.removeIf([&](const auto &it) { return nowMs - it.value().startMs >= m_windowMs; });
    }
    Window &window = m_windows[key];
    if (window.count == 0 || nowMs - window.startMs >= m_windowMs)
        window = Window{nowMs, 0};
    // With 3 attempts per 60000 ms window opened at 1000, a fourth attempt at 5000 returns 56000.
    if (window.count >= m_attempts)
        return window.startMs + m_windowMs - nowMs;
    ++window.count;
    return 0;
}

} // namespace bw::server
