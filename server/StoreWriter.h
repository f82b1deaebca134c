#pragma once

#include "server/ServerStore.h"

#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QWaitCondition>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace bw::server {

// Runs the server's writes on threads with connections of their own, off
// the threads that serve requests. Writes that queue up while one batch is
// being committed go into the next batch together, up to maxBatch: one
// transaction and one flush to disk for all of them (each write in a
// savepoint of its own, so that one failing leaves the others). SQLite takes
// one writer at a time, so it gets one thread with large batches; a server
// database gets several threads with a write each, whose commits it groups
// itself (and no batch can then wait for locks another server's batch holds
// in the opposite order). A write's completion runs on the writer thread
// after its batch was committed.
class StoreWriter final {
public:
    using StoreFactory = std::function<Result<std::unique_ptr<IServerStore>>()>;

    StoreWriter(StoreFactory openStore, int threads, size_t maxBatch);
    ~StoreWriter();

    // Opens the connections and starts the threads; the problem, or empty.
    QString startWriting();
    // Finishes what was submitted, then ends the thread.
    void stopWriting();

    template <typename T>
    void submit(std::function<Result<T>(IServerStore &)> work, std::function<void(Result<T>)> done)
    {
        auto result = std::make_shared<Result<T>>(Result<T>::failure(AppError(ErrorKind::Storage, {})));
        Job job;
        job.run = [work = std::move(work), result](IServerStore &store) {
            *result = work(store);
            return result->ok;
        };
        job.finish = [done = std::move(done), result](const AppError *commitError) {
            done(commitError ? Result<T>::failure(*commitError) : std::move(*result));
        };
        enqueue(std::move(job));
    }

private:
    struct Job {
        std::function<bool(IServerStore &)> run;
        std::function<void(const AppError *)> finish;
    };

    void enqueue(Job job);
    void writeUntilStopped();
    void runBatch(IServerStore &store, std::deque<Job> &batch);

    StoreFactory m_openStore;
    const int m_threadCount;
    const size_t m_maxBatch;
    std::vector<std::unique_ptr<QThread>> m_threads;
    QMutex m_mutex;
    QWaitCondition m_wake;
    std::deque<Job> m_queue;
    bool m_stopping = false;
    QSemaphore m_started;
    QString m_startFailure; // guarded by m_mutex
};

} // namespace bw::server
