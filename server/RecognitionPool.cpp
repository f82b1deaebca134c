#include "server/RecognitionPool.h"

#include <sys/resource.h>
#include <unistd.h>

namespace bw::server {

namespace {

// Nice value of the reading threads: a request thread that wakes up while
// pages are read gets a core first. Only a little lower than the rest, since
// on a host busy with other work a much lower priority would starve the
// reading until waiting recognitions time out as busy.
constexpr int kReaderNiceness = 5;

void lowerThreadPriority()
{
    // On Linux a nice value set for a thread id applies to that thread only.
    ::setpriority(PRIO_PROCESS, ::gettid(), kReaderNiceness);
}

} // namespace

const QString &RecognitionPool::busyMessage()
{
    static const QString message = QStringLiteral("本地识别正忙，请稍后再试");
    return message;
}

RecognitionPool::RecognitionPool(const OcrSettings &settings, ReaderFactory makeReader)
    : m_maxRunning(settings.maxRunning),
      m_maxWaiting(settings.maxWaiting),
      m_maxWait(std::chrono::seconds(settings.waitSeconds)),
      m_makeReader(std::move(makeReader))
{
    for (int i = 0; i < m_maxRunning; ++i)
        m_threads.emplace_back([this](std::stop_token stop) { serve(stop); });
    m_threads.emplace_back([this](std::stop_token stop) { expireWaiting(stop); });
}

RecognitionPool::~RecognitionPool()
{
    for (auto &thread : m_threads)
        thread.request_stop();
    m_threads.clear(); // joins; running work finishes first
    refuseAllWaiting(QStringLiteral("服务器正在停止，请稍后再试"));
}

void RecognitionPool::submit(Work work, Refusal refused)
{
    {
        std::lock_guard lock(m_mutex);
        const int waitingForReader = m_running + int(m_queue.size()) - m_maxRunning + 1;
        const bool startsNow = waitingForReader <= 0;
        if (startsNow || (waitingForReader <= m_maxWaiting && m_maxWait > Clock::duration::zero())) {
            // A job a reader is free for never expires: it is taken at once.
            const Clock::time_point deadline = startsNow ? Clock::time_point::max() : Clock::now() + m_maxWait;
            m_queue.push_back({std::move(work), std::move(refused), deadline});
            m_changed.notify_all();
            return;
        }
    }
    refused(busyMessage());
}

void RecognitionPool::serve(std::stop_token stop)
{
    lowerThreadPriority();
    std::unique_ptr<IPageReader> reader;
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, stop, [this] { return !m_queue.empty(); });
            if (stop.stop_requested())
                return; // what still waits is refused by the destructor
            job = std::move(m_queue.front());
            m_queue.pop_front();
            ++m_running;
        }
        m_changed.notify_all();
        if (!reader) {
            auto made = m_makeReader();
            if (made.ok)
                reader = std::move(made.value);
            else
                job.refused(made.error.message);
        }
        if (reader) {
            try {
                job.work(*reader);
            } catch (...) {
                // The work answers for itself; a failure must not take the
                // reader's thread with it.
            }
        }
        std::lock_guard lock(m_mutex);
        --m_running;
    }
}

// Refuses waiting jobs as their time runs out. Jobs wait in the order they
// came and all waiting ones got the same time, so the first one is always
// the next to expire (jobs taken at once come first and never expire).
void RecognitionPool::expireWaiting(std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    while (!stop.stop_requested()) {
        if (m_queue.empty()) {
            m_changed.wait(lock, stop, [this] { return !m_queue.empty(); });
            continue;
        }
        const Clock::time_point deadline = m_queue.front().deadline;
        const auto frontChanged = [this, deadline] {
            return m_queue.empty() || m_queue.front().deadline != deadline;
        };
        if (deadline == Clock::time_point::max()) {
            m_changed.wait(lock, stop, frontChanged);
            continue;
        }
        if (Clock::now() < deadline) {
            m_changed.wait_until(lock, stop, deadline, frontChanged);
            continue;
        }
        Job expired = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        expired.refused(busyMessage());
        lock.lock();
    }
}

void RecognitionPool::refuseAllWaiting(const QString &message)
{
    std::deque<Job> waiting;
    {
        std::lock_guard lock(m_mutex);
        waiting.swap(m_queue);
    }
    for (Job &job : waiting)
        job.refused(message);
}

} // namespace bw::server
