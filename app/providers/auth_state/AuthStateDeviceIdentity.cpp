#include "app/providers/auth_state/AuthStateScope.h"

using namespace authstate;

// Who is signed in on this device: the device id sent with sign-ins, and identity checks.

QCoro::Task<QString> AuthStateNotifier::resolveDeviceId() {
    if (m_deps.deviceIdLoader) {
        co_return co_await m_deps.deviceIdLoader();
    }
    auto storage = m_deps.storage;
    co_return co_await storage->getOrCreateDeviceId();
}

AuthStateNotifier::IdentityCheck AuthStateNotifier::captureLocalIdentityScope() const {
    QPointer<const AuthStateNotifier> self(this);
    const qint64 generation = m_generation;
    const std::optional<QString> userId = m_userId;
    return [self, generation, userId] {
        return self && self->m_mounted && self->m_generation == generation &&
               self->m_userId == userId;
    };
}
