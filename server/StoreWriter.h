#pragma once

#include "server/ServerStore.h"

#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QWaitCondition>

#include <deque>
#include <functional>
#include <memory>

namespace bw::server {

// Runs the server's writes on a thread with a connection of its own, off
// the threads that serve requests. Writes that queue up while one batch is
// being committed go into the next batch together: one transaction and one
// flush to disk for all of them (each write in a savepoint of its own, so
// that one failing leaves the others). A write's completion runs on this
// thread after its batch was committed.
class StoreWriter final : public QThread {
public:
    using StoreFactory = std::function<Result<std::unique_ptr<IServerStore>>()>;

    explicit StoreWriter(StoreFactory openStore);
    ~StoreWriter() override;

    // Opens the connection and starts the thread; the problem, or empty.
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

protected:
    void run() override;

private:
    struct Job {
        std::function<bool(IServerStore &)> run;
        std::function<void(const AppError *)> finish;
    };

    void enqueue(Job job);
    void runBatch(std::deque<Job> &batch);

    StoreFactory m_openStore;
    std::unique_ptr<IServerStore> m_store;
    QMutex m_mutex;
    QWaitCondition m_wake;
    std::deque<Job> m_queue;
    bool m_stopping = false;
    QSemaphore m_started;
    QString m_startFailure;
};

} // namespace bw::server
