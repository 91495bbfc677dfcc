#pragma once

#include "app/core/network/HttpClient.h"
#include "app/providers/AuthStateNotifier.h"
#include "app/providers/auth_state/AuthFailures.h"
#include "toolkit/async/SharedFuture.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QStringList>

// What the sign-in state's flows share: the generation scope each flow checks after every
// await, the request headers, and the log category.

Q_DECLARE_LOGGING_CATEGORY(lcAuthService)

struct AuthStateNotifier::Scope {
    QPointer<AuthStateNotifier> self;
    qint64 taken;
    bool current() const { return self && self->isCurrentGeneration(taken); }
    // Whether `failure` is a stored session that could not be cleared; if so, local storage is
    // blocked (while this generation holds).
    bool blockOnClearFailure(const std::exception_ptr& failure) const {
        if (!failure || !authstate::isStorageClearFailure(failure)) {
            return false;
        }
        if (self) {
            self->blockLocalStorage(taken);
        }
        return true;
    }
};

namespace authstate {

inline const QString kEmailLoginType = QStringLiteral("email");
inline const QStringList kFinalRefusalCodes = {
    QStringLiteral("SESSION_EXPIRED"), QStringLiteral("SESSION_REVOKED"),
    QStringLiteral("REFRESH_TOKEN_INVALID"), QStringLiteral("REFRESH_TOKEN_REUSED")};

// Headers are built outside co_await expressions (GCC 12 mishandles array temporaries there).
inline const QByteArray kGet = QByteArrayLiteral("GET");
inline const QByteArray kPost = QByteArrayLiteral("POST");

HttpHeaders jsonHeaders();
HttpHeaders loginHeaders();
HttpHeaders bearerHeaders(const QString& token);
HttpHeaders profileHeaders(const QString& token);

// Resumes on a later turn of the event loop.
toolkit::SharedFuture<void> nextTurn();

} // namespace authstate
