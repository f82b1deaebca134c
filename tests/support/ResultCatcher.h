#pragma once

// Collects the results handed to completion callbacks, so that a test can
// wait for them and check that each request called back exactly once.
//
//   bw::test::ResultCatcher<QString> caught;
//   client.chat("sys", "user", caught.callback());
//   QVERIFY(caught.wait());              // turns the event loop
//   QCOMPARE(caught.count(), 1);
//   QVERIFY(caught.last().ok);

#include "core/Result.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>

#include <memory>

namespace bw::test {

template <typename T>
class ResultCatcher {
public:
    Callback<T> callback()
    {
        auto results = m_results;
        return [results](Result<T> result) { results->append(std::move(result)); };
    }

    // Waits until at least `count` results have arrived.
    bool wait(int count = 1, int timeoutMs = 10000) const
    {
        QDeadlineTimer deadline(timeoutMs);
        while (m_results->size() < count && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return m_results->size() >= count;
    }

    int count() const { return int(m_results->size()); }
    const Result<T> &last() const { return m_results->last(); }
    const Result<T> &at(int i) const { return m_results->at(i); }
    const QList<Result<T>> &all() const { return *m_results; }

private:
    std::shared_ptr<QList<Result<T>>> m_results = std::make_shared<QList<Result<T>>>();
};

// Turns the event loop for a while, e.g. to show that nothing more arrives.
inline void spinEventLoop(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace bw::test
