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
// at most maxRunning recognitions at once, on threads of lower scheduling
// priority than the request threads, so that logins and book requests keep
// their pace while pages are read. Up to maxWaiting further recognitions
// wait for a free reader, each for at most waitSeconds; a recognition that
// finds the queue full, or waits too long, is refused as busy instead. So
// every submitted recognition gets exactly one answer: it runs, or it is
// refused.
class RecognitionPool {
public:
    using ReaderFactory = std::function<Result<std::unique_ptr<IPageReader>>()>;
    using Work = std::function<void(IPageReader &reader)>;
    using Refusal = std::function<void(const QString &message)>;

    // Loads settings.maxRunning readers before it returns.
    static Result<std::unique_ptr<RecognitionPool>> create(const OcrSettings &settings,
                                                           const ReaderFactory &makeReader);
    // Lets running work finish; waiting work is refused.
    ~RecognitionPool();

    RecognitionPool(const RecognitionPool &) = delete;
    RecognitionPool &operator=(const RecognitionPool &) = delete;

    // Either work runs on a pool thread with a reader of its own, or busy is
    // called (on the calling thread when the queue is full, else on a pool
    // thread) with the message for the user.
    void submit(Work work, Refusal busy);

    static const QString &busyMessage();

private:
    using Clock = std::chrono::steady_clock;
    struct Job {
        Work work;
        Refusal busy;
        Clock::time_point deadline;
    };

    explicit RecognitionPool(const OcrSettings &settings);
    void serve(std::stop_token stop, IPageReader *reader);
    void expireWaiting(std::stop_token stop);
    void refuseAllWaiting(const QString &message);

    int m_maxRunning;
    int m_maxWaiting;
    Clock::duration m_maxWait;
    std::vector<std::unique_ptr<IPageReader>> m_readers;

    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::deque<Job> m_queue;
    int m_running = 0;

    std::vector<std::jthread> m_threads; // last: stopped and joined first
};

} // namespace bw::server
