/*
 * Keeps wrong-login counts and locks in the store under two subjects per attempt: the case-folded
 * name prefixed "n:" and the client address prefixed "a:". retryAfterMs asks the store about both
 * subjects at once. recordFailure counts the name first and then the address, and recordSuccess
 * clears only the name. Past the free failures, each further failure doubles the lock from
 * baseDelayMs up to maxDelayMs.
 */
#include "server/LoginThrottle.h"

#include "server/ServerStore.h"

#include <algorithm>

namespace bw::server {

namespace {

// Case folding makes "Alice" and "alice" one counted name, and the prefixes keep a name from
// sharing a subject with an address.
QString nameSubject(const QString &name) { return QStringLiteral("n:") + name.toCaseFolded(); }
QString addressSubject(const QString &address) { return QStringLiteral("a:") + address; }

} // namespace

Result<qint64> LoginThrottle::retryAfterMs(IServerStore &store, const QString &name, const QString &address,
                                           qint64 nowMs) const
{
    const auto until = store.loginsLockedUntil({nameSubject(name), addressSubject(address)}, nowMs);
    if (!until.ok)
        return until;
    // A lock that has already passed gives a negative difference, which is clamped to 0.
    return Result<qint64>::success(std::max<qint64>(0, until.value - nowMs));
}

Result<void> LoginThrottle::recordFailure(IServerStore &store, const QString &name, const QString &address,
                                          qint64 nowMs) const
{
    // When counting the name fails, the address is not counted.
    if (const auto counted = fail(store, nameSubject(name), m_settings.freeFailures, nowMs); !counted.ok)
        return counted;
    return fail(store, addressSubject(address), m_settings.addressFreeFailures, nowMs);
}

Result<void> LoginThrottle::recordSuccess(IServerStore &store, const QString &name) const
{
    return store.forgetLoginFailures(nameSubject(name));
}

Result<void> LoginThrottle::fail(IServerStore &store, const QString &subject, int freeFailures, qint64 nowMs) const
{
    const auto failures = store.countLoginFailure(subject, nowMs, m_settings.forgetAfterSeconds * 1000);
    if (!failures.ok)
        return Result<void>::failure(failures.error);
    const int excess = failures.value - freeFailures;
    if (excess <= 0)
        return Result<void>::success();
    // Example: base 1000 ms with 5 free failures; the 7th failure gives excess 2, the loop doubles
    // once, and the lock is 2000 ms. The loop stops once the delay reaches the maximum, and the
    // min caps the last doubling.
    qint64 delay = m_settings.baseDelayMs;
    for (int i = 1; i < excess && delay < m_settings.maxDelayMs; ++i)
        delay *= 2;
    return store.lockLogins(subject, nowMs + std::min(delay, m_settings.maxDelayMs));
}

} // namespace bw::server
