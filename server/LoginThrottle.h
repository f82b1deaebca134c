#pragma once

#include "core/Result.h"
#include "server/ServerConfig.h"

#include <QString>

namespace bw::server {

class IServerStore;

// Slows down guessing: counts wrong logins per account name and per client
// address and, past a number of free failures, refuses further attempts for
// an exponentially growing time. The counts live in the store, so that
// every server on one database counts them together (and a restart forgets
// nothing). The rules only: safe to share between threads.
class LoginThrottle {
public:
    explicit LoginThrottle(const BackoffSettings &settings) : m_settings(settings) {}

    // Milliseconds until the next attempt for this name from this address is
    // allowed; 0 when it is allowed now.
    Result<qint64> retryAfterMs(IServerStore &store, const QString &name, const QString &address,
                                qint64 nowMs) const;

    // Within a write of the store.
    Result<void> recordFailure(IServerStore &store, const QString &name, const QString &address,
                               qint64 nowMs) const;
    // The address keeps its count: one right login must not reset guessing
    // at other accounts from the same place.
    Result<void> recordSuccess(IServerStore &store, const QString &name) const;

private:
    Result<void> fail(IServerStore &store, const QString &subject, int freeFailures, qint64 nowMs) const;

    BackoffSettings m_settings;
};

} // namespace bw::server
