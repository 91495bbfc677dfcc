#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>

namespace toolkit {

// Whether a Secret Service keyring answers on the session bus, found out within a bound: the
// bus must hold its name, or start it (bus activation) in time. Without the probe every
// keychain call of a desktop without a keyring would wait for the bus's own 25 s time-out.
class SecretServiceProbe {
public:
    static inline const QString kServiceName = QStringLiteral("org.freedesktop.secrets");
    static constexpr std::chrono::seconds kStartBound{5};

    static QCoro::Task<bool> answers(std::chrono::milliseconds startBound = kStartBound);
};

} // namespace toolkit
