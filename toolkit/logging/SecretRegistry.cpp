/*
 * Keeps the secrets in one list sorted by length, which add maintains and redact walks from front
 * to back. A single mutex guards the list, so a secret covers the texts redacted after its add has
 * finished.
 */
#include "toolkit/logging/SecretRegistry.h"

#include <QMutexLocker>

#include <algorithm>

namespace toolkit {

SecretRegistry& SecretRegistry::shared() {
    // Never destroyed: the message handler redacts lines logged while the process ends too.
    static SecretRegistry* const registry = new SecretRegistry;
    return *registry;
}

void SecretRegistry::add(QStringView secret) {
    if (secret.isEmpty()) {
        return;
    }
    QMutexLocker lock(&m_mutex);
    if (m_secrets.contains(secret)) {
        return;
    }
    // Finds the first shorter entry: with lengths 9, 5 and 3, a new secret of length 5 goes in
    // before the 3. If none is shorter, it goes to the end.
    const auto at = std::find_if(m_secrets.begin(), m_secrets.end(), [&](const QString& known) {
        return known.size() < secret.size();
    });
    m_secrets.insert(at, secret.toString());
}

QString SecretRegistry::redact(QString text) const {
    QMutexLocker lock(&m_mutex);
    for (const QString& secret : m_secrets) {
        text.replace(secret.constData(), secret.size(), kReplacement.data(), kReplacement.size());
    }
    return text;
}

void registerSecret(QStringView secret) {
    SecretRegistry::shared().add(secret);
}

} // namespace toolkit
