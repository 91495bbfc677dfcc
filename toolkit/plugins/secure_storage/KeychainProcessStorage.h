#pragma once

#include "toolkit/async/SharedFuture.h"
#include "toolkit/plugins/secure_storage/KeychainHelperProtocol.h"

#include <QObject>
#include <QProcess>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>

namespace toolkit {

// The desktop's keychain through a helper process (orvanta-keychain), so the keychain's
// libraries (libsecret, GIO, gcrypt) never load into the program itself. The helper is
// started at the first operation, answers over its pipes, and ends itself once it has sat
// idle for a while; the next operation starts it again. What the helper reports (absent,
// locked, unavailable) reaches the caller unchanged; an answer that does not come within
// `bound` fails as `locked` and ends the helper, as does its ending early, as `failed`. What is
// under way when the storage closes is left unanswered until its bound passes.
class KeychainProcessStorage final : public QObject, public SecureStorage {
    Q_OBJECT
public:
    // The helper's own bound on one operation is 30 s; this one leaves it room to answer.
    static constexpr std::chrono::seconds kDefaultBound{35};

    KeychainProcessStorage(QString program, QStringList arguments,
                           std::chrono::milliseconds bound = kDefaultBound);
    ~KeychainProcessStorage() override;

    // The helper beside the running program.
    static QString defaultProgram();

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    struct Waiting {
        Promise<KeychainReply> answer;
        QByteArray line;
        bool resent = false;
    };

    QCoro::Task<KeychainReply> call(KeychainRequest request);
    // The running helper, started when there is none; nothing when it cannot start.
    QProcess* helper();
    void readAnswers();
    void helperEnded(QProcess* process, int exitCode, QProcess::ExitStatus status);
    void discardHelper();
    void failAll(const QString& message, SecureStorageError::Reason reason);

    QString m_program;
    QStringList m_arguments;
    std::chrono::milliseconds m_bound;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_buffer;
    std::uint64_t m_nextId = 1;
    std::map<std::uint64_t, Waiting> m_waiting;
};

} // namespace toolkit
