#include "server/LoginThrottle.h"

#include <QMutexLocker>

#include <algorithm>

namespace bw::server {

namespace {

QString nameKey(const QString &name) { return QStringLiteral("n:") + name.toCaseFolded(); }
QString addressKey(const QString &address) { return QStringLiteral("a:") + address; }

} // namespace

LoginThrottle::LoginThrottle(const BackoffSettings &settings) : m_settings(settings) {}

qint64 LoginThrottle::retryAfterMs(const QString &name, const QString &address, qint64 nowMs)
{
    QMutexLocker lock(&m_mutex);
    forgetOld(nowMs);
    return std::max(waitFor(nameKey(name), nowMs), waitFor(addressKey(address), nowMs));
}

void LoginThrottle::recordFailure(const QString &name, const QString &address, qint64 nowMs)
{
    QMutexLocker lock(&m_mutex);
    fail(nameKey(name), m_settings.freeFailures, nowMs);
    fail(addressKey(address), m_settings.addressFreeFailures, nowMs);
}

void LoginThrottle::recordSuccess(const QString &name)
{
    // The address keeps its count: one right login must not reset guessing
    // at other accounts from the same place.
    QMutexLocker lock(&m_mutex);
    m_entries.remove(nameKey(name));
}

qint64 LoginThrottle::waitFor(const QString &key, qint64 nowMs)
{
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd())
        return 0;
    return std::max<qint64>(0, it->lockedUntilMs - nowMs);
}

void LoginThrottle::fail(const QString &key, int freeFailures, qint64 nowMs)
{
    Entry &entry = m_entries[key];
    if (entry.failures > 0 && nowMs - entry.lastFailureMs > m_settings.forgetAfterSeconds * 1000)
        entry = Entry();
    ++entry.failures;
    entry.lastFailureMs = nowMs;
    const int excess = entry.failures - freeFailures;
    if (excess <= 0)
        return;
    qint64 delay = m_settings.baseDelayMs;
    for (int i = 1; i < excess && delay < m_settings.maxDelayMs; ++i)
        delay *= 2;
    entry.lockedUntilMs = nowMs + std::min(delay, m_settings.maxDelayMs);
}

void LoginThrottle::forgetOld(qint64 nowMs)
{
    // Sweep at most once a minute; entries idle for the forget period go.
    if (nowMs - m_lastSweepMs < 60000)
        return;
    m_lastSweepMs = nowMs;
    const qint64 forgetMs = m_settings.forgetAfterSeconds * 1000;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (nowMs - it->lastFailureMs > forgetMs && it->lockedUntilMs <= nowMs)
            it = m_entries.erase(it);
        else
            ++it;
    }
}

} // namespace bw::server
