/*
 * Builds the request headers for the sign-in flows and provides an await that yields to the event
 * loop.
 */
#include "app/providers/auth_state/AuthStateScope.h"

#include <QTimer>

namespace authstate {

HttpHeaders jsonHeaders() {
    return {{QByteArrayLiteral("content-type"), QByteArrayLiteral("application/json")}};
}

HttpHeaders loginHeaders() {
    return {
        {QByteArrayLiteral("content-type"), QByteArrayLiteral("application/json; charset=UTF-8")}};
}

HttpHeaders bearerHeaders(const QString& token) {
    return {{QByteArrayLiteral("authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8()}};
}

HttpHeaders profileHeaders(const QString& token) {
    auto headers = bearerHeaders(token);
    headers.append(jsonHeaders());
    return headers;
}

toolkit::SharedFuture<void> nextTurn() {
    toolkit::Promise<void> promise;
    // The zero delay still goes through the event loop, so the promise is never fulfilled within
    // this call; the thread needs a running loop for the awaiting coroutine to resume.
    QTimer::singleShot(0, [promise]() mutable { promise.setValue(); });
    return promise.future();
}

} // namespace authstate
