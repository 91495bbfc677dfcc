#include "toolkit/plugins/secure_storage/KeychainSecureStorage.h"

#include "toolkit/async/WithTimeout.h"

#include <QCoroSignal>
#include <QPointer>
#include <qt6keychain/keychain.h>

namespace toolkit {

namespace {

struct JobOutcome {
    QKeychain::Error error = QKeychain::NoError;
    QString errorText;
    QString text;
};

// Runs one keychain job to its end. The job deletes itself once finished; a job that outlives
// the time-out is left to finish on its own.
QCoro::Task<JobOutcome> runJob(QKeychain::Job* job) {
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    Promise<JobOutcome> done;
    QObject::connect(job, &QKeychain::Job::finished, job, [done](QKeychain::Job* finished) mutable {
        JobOutcome outcome{finished->error(), finished->errorString(), {}};
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(finished)) {
            outcome.text = read->textData();
        }
        done.setValue(std::move(outcome));
    });
    job->start();
    co_return co_await done.future();
}

QString describe(const JobOutcome& outcome) {
    return QStringLiteral("Keychain operation failed (%1): %2")
        .arg(static_cast<int>(outcome.error))
        .arg(outcome.errorText);
}

} // namespace

KeychainSecureStorage::KeychainSecureStorage(QString service, std::chrono::milliseconds timeout)
    : m_service(std::move(service))
    , m_timeout(timeout) {}

QCoro::Task<std::optional<QString>> KeychainSecureStorage::read(QString key) {
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    JobOutcome outcome;
    try {
        outcome = co_await withTimeout(runJob(job), m_timeout);
    } catch (const TimeoutError&) {
        throw SecureStorageError(QStringLiteral("Keychain read timed out"));
    }
    if (outcome.error == QKeychain::EntryNotFound) {
        co_return std::nullopt;
    }
    if (outcome.error != QKeychain::NoError) {
        throw SecureStorageError(describe(outcome));
    }
    co_return outcome.text;
}

QCoro::Task<void> KeychainSecureStorage::write(QString key, QString value) {
    auto* job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(value);
    JobOutcome outcome;
    try {
        outcome = co_await withTimeout(runJob(job), m_timeout);
    } catch (const TimeoutError&) {
        throw SecureStorageError(QStringLiteral("Keychain write timed out"));
    }
    if (outcome.error != QKeychain::NoError) {
        throw SecureStorageError(describe(outcome));
    }
}

QCoro::Task<void> KeychainSecureStorage::remove(QString key) {
    auto* job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    JobOutcome outcome;
    try {
        outcome = co_await withTimeout(runJob(job), m_timeout);
    } catch (const TimeoutError&) {
        throw SecureStorageError(QStringLiteral("Keychain delete timed out"));
    }
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound) {
        throw SecureStorageError(describe(outcome));
    }
}

} // namespace toolkit
