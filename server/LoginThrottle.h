#pragma once

#include "server/ServerConfig.h"

#include <QHash>
#include <QMutex>
#include <QString>

namespace bw::server {

// Slows down guessing: counts wrong logins per account name and per client
// address and, past a number of free failures, refuses further attempts for
// an exponentially growing time. Shared by all worker threads.
class LoginThrottle {
public:
    explicit LoginThrottle(const BackoffSettings &settings);

    // Milliseconds until the next attempt for this name from this address is
    // allowed; 0 when it is allowed now.
    qint64 retryAfterMs(const QString &name, const QString &address, qint64 nowMs);

    void recordFailure(const QString &name, const QString &address, qint64 nowMs);
    void recordSuccess(const QString &name);

private:
    struct Entry {
        int failures = 0;
        qint64 lastFailureMs = 0;
        qint64 lockedUntilMs = 0;
    };

    qint64 waitFor(const QString &key, qint64 nowMs);
    void fail(const QString &key, int freeFailures, qint64 nowMs);
    void forgetOld(qint64 nowMs);

    BackoffSettings m_settings;
    QMutex m_mutex;
    QHash<QString, Entry> m_entries;
    qint64 m_lastSweepMs = 0;
};

} // namespace bw::server
