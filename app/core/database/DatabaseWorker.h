#pragma once

#include "app/core/database/StatementCache.h"
#include "toolkit/core/Errors.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QMetaObject>

#include <SQLiteCpp/Database.h>

#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

class QThread;

// The one SQLite connection, owned by a worker thread. Jobs run one at a time in the order
// posted, each a synchronous function of the connection (a transaction is one job, so no
// other statement can run inside it); results hop back to the main thread, where the
// posting coroutine resumes. The connection opens at the first job; an open failure is
// remembered for good, a failed preparation (schema check) is retried at the next job.
class DatabaseWorker {
public:
    using Opener = std::function<std::unique_ptr<SQLite::Database>()>;
    using Preparer = std::function<void(SQLite::Database&)>;

    DatabaseWorker(Opener opener, Preparer preparer);
    // Runs every job already posted, then ends the thread.
    ~DatabaseWorker();
    DatabaseWorker(const DatabaseWorker&) = delete;
    DatabaseWorker& operator=(const DatabaseWorker&) = delete;

    template <typename T> QCoro::Task<T> run(std::function<T(SQLite::Database&)> job);

    // Closes the connection once the jobs posted before have run; later jobs fail.
    void close();

    // The statements kept on the open connection; only for a job that is running. They go
    // with the connection.
    StatementCache& statements();

private:
    struct Unit {};
    template <typename T> using Stored = std::conditional_t<std::is_void_v<T>, Unit, T>;

    template <typename T> struct Outcome {
        std::optional<Stored<T>> value;
        std::exception_ptr error;
        bool done = false;
        std::coroutine_handle<> waiter;
    };

    template <typename T> struct Awaiter {
        std::shared_ptr<Outcome<T>> outcome;
        bool await_ready() const noexcept { return outcome->done; }
        void await_suspend(std::coroutine_handle<> handle) { outcome->waiter = handle; }
        Stored<T> await_resume() {
            if (outcome->error) {
                std::rethrow_exception(outcome->error);
            }
            return std::move(*outcome->value);
        }
    };

    // A job gets the open connection, or the reason there is none.
    using JobFunction = std::function<void(SQLite::Database*, std::exception_ptr)>;
    struct Job {
        JobFunction run;
        bool needsConnection = true;
    };
    void post(JobFunction job, bool needsConnection = true);
    void loop();
    void closeConnection();

    Opener m_opener;
    Preparer m_preparer;
    QThread* m_thread = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;

    // Worker thread only.
    std::unique_ptr<SQLite::Database> m_db;
    std::unique_ptr<StatementCache> m_statements; // finalized before m_db closes
    std::exception_ptr m_openError;
    bool m_prepared = false;
    bool m_closed = false;
};

template <typename T> QCoro::Task<T> DatabaseWorker::run(std::function<T(SQLite::Database&)> job) {
    auto outcome = std::make_shared<Outcome<T>>();
    post([outcome, job = std::move(job)](SQLite::Database* db, std::exception_ptr error) {
        auto value = std::make_shared<std::optional<Stored<T>>>();
        if (!error) {
            try {
                if constexpr (std::is_void_v<T>) {
                    job(*db);
                    value->emplace();
                } else {
                    value->emplace(job(*db));
                }
            } catch (...) {
                error = std::current_exception();
            }
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [outcome, value, error] {
                outcome->value = std::move(*value);
                outcome->error = error;
                outcome->done = true;
                if (auto waiter = std::exchange(outcome->waiter, {})) {
                    waiter.resume();
                }
            },
            Qt::QueuedConnection);
    });
    // A named awaiter: temporaries inside an awaited expression are not safe with this
    // compiler's coroutines.
    Awaiter<T> awaiter{outcome};
    if constexpr (std::is_void_v<T>) {
        co_await awaiter;
    } else {
        co_return co_await awaiter;
    }
}
