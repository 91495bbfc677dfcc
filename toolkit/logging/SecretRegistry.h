#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringView>

namespace toolkit {

// The secrets of the run (tokens, passwords, lease ids, authorization codes) that must never
// reach a log line. Code that receives a secret registers it; the log message handler
// (RedactingMessageHandler) replaces every registered secret in every line. Thread-safe: log
// lines are written from any thread. Secrets stay registered for the whole run.
class SecretRegistry {
public:
    // A view of constant text: nothing to destroy at exit, when late lines still use it.
    static constexpr QStringView kReplacement = u"<redacted>";

    // The one registry of the process, shared by the host and the library.
    static SecretRegistry& shared();

    // Ignores empty texts and texts already registered.
    void add(QStringView secret);
    // `text` with every registered secret replaced, the longest first so that a secret that
    // contains another is replaced whole.
    QString redact(QString text) const;

private:
    mutable QMutex m_mutex;
    QList<QString> m_secrets; // longest first
};

// Registers a secret with the shared registry; call it where a secret enters the program.
void registerSecret(QStringView secret);

} // namespace toolkit
