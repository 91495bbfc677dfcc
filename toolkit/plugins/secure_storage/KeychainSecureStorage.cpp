#include "toolkit/plugins/secure_storage/KeychainSecureStorage.h"

#include "toolkit/async/SignalWithin.h"

#include <QTimer>
#include <qt6keychain/keychain.h>

namespace toolkit {

namespace {

struct JobOutcome {
    QKeychain::Error error = QKeychain::NoError;
    QString errorText;
    QString text;
};

JobOutcome outcomeOf(QKeychain::Job* finished) {
    JobOutcome outcome{finished->error(), finished->errorString(), {}};
    if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(finished)) {
        outcome.text = read->textData();
    }
    return outcome;
}

// Runs one keychain job within `bound`; nothing when the bound passes first. The job deletes
// itself once finished; one that outlives the bound is left to finish on its own.
QCoro::Task<std::optional<JobOutcome>> runJob(QKeychain::Job* job,
                                              std::chrono::milliseconds bound) {
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    // Started once the wait below listens: a job can report its end from inside start().
    QTimer::singleShot(0, job, [job] { job->start(); });
    // The job lives until it has finished, and the wait ends when it finishes.
    // Read at once: the wait resumes inside the job's finished signal, before it deletes itself.
    if (!co_await signalWithin(job, &QKeychain::Job::finished, bound)) {
        co_return std::nullopt;
    }
    co_return outcomeOf(job);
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
    const std::optional<JobOutcome> finished = co_await runJob(job, m_timeout);
    if (!finished) {
        throw SecureStorageError(QStringLiteral("Keychain read timed out"));
    }
    const JobOutcome& outcome = *finished;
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
    const std::optional<JobOutcome> finished = co_await runJob(job, m_timeout);
    if (!finished) {
        throw SecureStorageError(QStringLiteral("Keychain write timed out"));
    }
    const JobOutcome& outcome = *finished;
    if (outcome.error != QKeychain::NoError) {
        throw SecureStorageError(describe(outcome));
    }
}

QCoro::Task<void> KeychainSecureStorage::remove(QString key) {
    auto* job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    const std::optional<JobOutcome> finished = co_await runJob(job, m_timeout);
    if (!finished) {
        throw SecureStorageError(QStringLiteral("Keychain delete timed out"));
    }
    const JobOutcome& outcome = *finished;
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound) {
        throw SecureStorageError(describe(outcome));
    }
}

} // namespace toolkit
