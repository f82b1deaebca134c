#pragma once

#include "core/Result.h"
#include "server/IPageReader.h"
#include "server/ServerConfig.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace bw::server {

// Runs recognitions off the request threads: one thread per page reader, so
// at most maxRunning recognitions at once, on threads of slightly lower
// scheduling priority than the request threads, so that logins and book
// requests keep their pace while pages are read. Up to maxWaiting further recognitions
// wait for a free reader, each for at most waitSeconds; a recognition that
// finds the queue full, or waits too long, is refused as busy instead. So
// every submitted recognition gets exactly one answer: it runs, or it is
// refused. Each thread loads its reader when it gets its first work, so a
// server that never reads a page never pays for the model.
class RecognitionPool {
public:
    using ReaderFactory = std::function<Result<std::unique_ptr<IPageReader>>()>;
    using Work = std::function<void(IPageReader &reader)>;
    using Refusal = std::function<void(const QString &message)>;

    // makeReader is called on the pool's threads.
    RecognitionPool(const OcrSettings &settings, ReaderFactory makeReader);
    // Lets running work finish; waiting work is refused.
    ~RecognitionPool();

    RecognitionPool(const RecognitionPool &) = delete;
    RecognitionPool &operator=(const RecognitionPool &) = delete;

    // Either work runs on a pool thread with a reader of its own, or refused
    // is called with the message for the user: busy (on the calling thread
    // when the queue is full, else on a pool thread), or why no reader could
    // be loaded.
    void submit(Work work, Refusal refused);

    static const QString &busyMessage();

private:
    using Clock = std::chrono::steady_clock;
    struct Job {
        Work work;
        Refusal refused;
        Clock::time_point deadline;
    };

    void serve(std::stop_token stop);
    void expireWaiting(std::stop_token stop);
    void refuseAllWaiting(const QString &message);

    int m_maxRunning;
    int m_maxWaiting;
    Clock::duration m_maxWait;
    ReaderFactory m_makeReader;

    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::deque<Job> m_queue;
    int m_running = 0;

    std::vector<std::jthread> m_threads; // last: stopped and joined first
};

} // namespace bw::server
