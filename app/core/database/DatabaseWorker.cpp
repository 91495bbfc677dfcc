/*
 * Runs a queue of database jobs on one thread that opens, prepares and closes the connection
 * itself. Callers add jobs under the mutex and wake the loop, which takes them from the front and
 * runs each one outside the lock, so posting does not wait for a running job. The connection state
 * is touched by the worker thread alone and needs no lock.
 */
#include "app/core/database/DatabaseWorker.h"

#include <QThread>

DatabaseWorker::DatabaseWorker(Opener opener, Preparer preparer)
    : m_opener(std::move(opener))
    , m_preparer(std::move(preparer)) {
    // Started in the constructor body, when the mutex, the queue and the other members that loop()
    // uses are already built.
    m_thread = QThread::create([this] { loop(); });
    m_thread->setObjectName(QStringLiteral("AppDatabase"));
    m_thread->start();
}

DatabaseWorker::~DatabaseWorker() {
    {
        // Setting the flag under the lock keeps the loop from missing the wake between its check
        // and its sleep.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread->wait();
    delete m_thread;
}

void DatabaseWorker::post(JobFunction job, bool needsConnection) {
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(Job{std::move(job), needsConnection});
    }
    m_wake.notify_one();
}

void DatabaseWorker::close() {
    post(
        [this](SQLite::Database*, std::exception_ptr) {
            closeConnection();
            m_closed = true;
        },
        false);
}

void DatabaseWorker::loop() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // The wait ended with an empty queue, so m_stopping must be set; while jobs remain
            // they are run first.
            if (m_jobs.empty()) {
                break;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        std::exception_ptr error;
        // Lets close() run without opening a database that no job has used yet.
        if (!job.needsConnection) {
            job.run(nullptr, nullptr);
            continue;
        }
        // Tested first because m_db is null after a close, and the code below would otherwise open
        // it again.
        if (m_closed) {
            error = std::make_exception_ptr(
                toolkit::StateError(QStringLiteral("The database is closed.")));
        } else if (m_openError) {
            error = m_openError;
        } else {
            if (!m_db) {
                try {
                    m_db = m_opener();
                } catch (...) {
                    m_openError = std::current_exception();
                    error = m_openError;
                }
            }
            // Also reached when an earlier job opened the file but its preparation threw: m_db is
            // kept, so just the preparer runs again.
            if (m_db && !m_prepared) {
                try {
                    m_preparer(*m_db);
                    m_prepared = true;
                } catch (...) {
                    error = std::current_exception();
                }
            }
        }
        // The job runs on failure too, as it is what carries the error back and resumes the
        // waiting coroutine.
        job.run(error ? nullptr : m_db.get(), error);
    }
    closeConnection();
}

void DatabaseWorker::closeConnection() {
    m_statements.reset();
    m_db.reset();
}

StatementCache& DatabaseWorker::statements() {
    if (!m_db) {
        throw toolkit::StateError(QStringLiteral("The database is closed."));
    }
    if (!m_statements) {
        m_statements = std::make_unique<StatementCache>(*m_db);
    }
    return *m_statements;
}
