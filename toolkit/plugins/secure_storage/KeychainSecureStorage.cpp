#include "toolkit/plugins/secure_storage/KeychainSecureStorage.h"

#include "toolkit/async/SignalWithin.h"
#include "toolkit/plugins/secure_storage/SecretServiceProbe.h"

#include <QLoggingCategory>
#include <QTimer>

namespace toolkit {

namespace {

Q_LOGGING_CATEGORY(lcKeychain, "orvanta.toolkit.keychain")

const QString kNoKeyring =
    QStringLiteral("No Secret Service keyring answers on the session bus; install one (such as "
                   "GNOME Keyring or KWallet), start it and unlock it");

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

} // namespace

KeychainSecureStorage::KeychainSecureStorage(QString service, std::chrono::milliseconds timeout)
    : m_service(std::move(service))
    , m_timeout(timeout) {}

QCoro::Task<void> KeychainSecureStorage::requireService() {
    if (m_serviceAnswered) {
        co_return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!m_missingUntil || now >= *m_missingUntil) {
        if (co_await SecretServiceProbe::answers()) {
            m_serviceAnswered = true;
            m_missingUntil.reset();
            co_return;
        }
        m_missingUntil = std::chrono::steady_clock::now() + kMissingRecheck;
        qCWarning(lcKeychain).noquote() << kNoKeyring;
    }
    throw SecureStorageError(kNoKeyring, SecureStorageError::Reason::unavailable);
}

SecureStorageError KeychainSecureStorage::failureOf(QKeychain::Error error, const QString& text) {
    const QString message =
        QStringLiteral("Keychain operation failed (%1): %2").arg(static_cast<int>(error)).arg(text);
    switch (error) {
    case QKeychain::NoBackendAvailable:
        // Found before, gone now: the next operation asks the bus again.
        m_serviceAnswered = false;
        return SecureStorageError(message, SecureStorageError::Reason::unavailable);
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return SecureStorageError(message, SecureStorageError::Reason::locked);
    default:
        return SecureStorageError(message);
    }
}

SecureStorageError KeychainSecureStorage::timedOut(const char* operation) {
    // Most likely an unlock prompt nobody answered, or a keyring that stopped answering.
    m_serviceAnswered = false;
    return SecureStorageError(QStringLiteral("Keychain %1 timed out").arg(QLatin1String(operation)),
                              SecureStorageError::Reason::locked);
}

QCoro::Task<std::optional<QString>> KeychainSecureStorage::read(QString key) {
    co_await requireService();
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    const std::optional<JobOutcome> finished = co_await runJob(job, m_timeout);
    if (!finished) {
        throw timedOut("read");
    }
    const JobOutcome& outcome = *finished;
    if (outcome.error == QKeychain::EntryNotFound) {
        co_return std::nullopt;
    }
    if (outcome.error != QKeychain::NoError) {
        throw failureOf(outcome.error, outcome.errorText);
    }
    co_return outcome.text;
}

QCoro::Task<void> KeychainSecureStorage::write(QString key, QString value) {
    co_await requireService();
    auto* job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(value);
    const std::optional<JobOutcome> finished = co_await runJob(job, m_timeout);
    if (!finished) {
        throw timedOut("write");
    }
    const JobOutcome& outcome = *finished;
    if (outcome.error != QKeychain::NoError) {
        throw failureOf(outcome.error, outcome.errorText);
    }
}

QCoro::Task<void> KeychainSecureStorage::remove(QString key) {
    co_await requireService();
    auto* job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    const std::optional<JobOutcome> finished = co_await runJob(job, m_timeout);
    if (!finished) {
        throw timedOut("delete");
    }
    const JobOutcome& outcome = *finished;
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound) {
        throw failureOf(outcome.error, outcome.errorText);
    }
}

} // namespace toolkit
