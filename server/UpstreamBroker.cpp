/*
 * Runs every UpstreamCalls object's work on the broker's own thread: chat posts each call there as
 * a queued call, and the destructor aborts whatever is still pending before stopping the thread.
 */
#include "server/UpstreamBroker.h"

#include "server/UpstreamCalls.h"

namespace bw::server {

UpstreamBroker::UpstreamBroker(RequestLog &log) : m_calls(new UpstreamCalls(log))
{
    m_thread.setObjectName(QStringLiteral("upstream"));
    m_calls->moveToThread(&m_thread);
    // Together with moveToThread, this makes m_calls get deleted on its own thread as that thread
    // ends.
    QObject::connect(&m_thread, &QThread::finished, m_calls, &QObject::deleteLater);
    m_thread.start();
}

UpstreamBroker::~UpstreamBroker()
{
    // Blocks until abortAll has run on the broker thread, so this destructor must not run on that
    // thread or it would deadlock.
    QMetaObject::invokeMethod(m_calls, &UpstreamCalls::abortAll, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void UpstreamBroker::chat(const ServiceConfig &service, const QString &model,
                          const QList<ChatMessage> &messages, int outputLimit, AnswerCallback done)
{
    // The arguments are captured by value because the call runs later, on the broker's thread,
    // after the caller's references may be gone.
    QMetaObject::invokeMethod(
        m_calls,
        [calls = m_calls, service, model, messages, outputLimit, done = std::move(done)] {
            calls->start(service, model, messages, outputLimit, done);
        },
        Qt::QueuedConnection);
}

} // namespace bw::server
