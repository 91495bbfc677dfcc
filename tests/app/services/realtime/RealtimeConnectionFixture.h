/*
 * Puts a WebSocketService on top of the signed-in account fixture and points it at the fake
 * service's websocket address. Tests run connectNow and then startNow, which block until the
 * coroutine ends, and check the result on the service or on the fake endpoint. A test that needs
 * other bounds changes the result of dependencies() and replaces websocket before connecting.
 */
#pragma once

#include "app/services/WebSocketService.h"
#include "tests/app/services/account/AccountFixture.h"

#include <QWebSocket>

// The signed-in account fixture plus a WebSocketService speaking to the fake service's realtime
// endpoint over a real socket, with every bound shortened.
class RealtimeConnectionFixture : public AccountFixture {
protected:
    RealtimeConnectionFixture() { websocket = makeService(); }

    WebSocketServiceDependencies dependencies() {
        WebSocketServiceDependencies deps;
        deps.accounts = account;
        // The callbacks ask the notifier when they are called, so a service built earlier sees a
        // later sign-in.
        deps.accessToken = [this] { return notifier->getValidAccessToken(); };
        deps.deviceId = []() -> QCoro::Task<QString> { co_return QStringLiteral("device-1"); };
        deps.userId = [this] { return notifier->userId(); };
        QUrl url = service.origin();
        // Scheme and path alone are replaced; host and port stay those of the running fake
        // service.
        url.setScheme(QStringLiteral("ws"));
        url.setPath(fakeservice::RealtimeEndpoint::kPath);
        deps.endpoint = url;
        deps.connectTimeout = 1s;
        deps.stopTimeout = 300ms;
        deps.releaseTimeout = 1s;
        deps.heartbeatInterval = 60s;
        deps.heartbeatTimeout = 1s;
        return deps;
    }

    std::unique_ptr<WebSocketService> makeService() {
        return std::make_unique<WebSocketService>(dependencies());
    }

    WebSocketConnectResult connectNow(bool takeover = false) {
        return testsupport::runCoro(websocket->connect(takeover));
    }

    nlohmann::json startNow() {
        nlohmann::ordered_json config;
        config["source_language"] = "auto";
        config["enable_translation"] = false;
        config["protocol_version"] = 2;
        return testsupport::runCoro(websocket->startTask(config));
    }

    // The failure a start ends with ("<none>" when it succeeds).
    QString startFailure() {
        try {
            startNow();
            return QStringLiteral("<none>");
        } catch (const TranscriptionStartFailure& failure) {
            return failure.toString();
        } catch (const std::exception& error) {
            // The prefix keeps an unclassified exception apart from a start failure with its own
            // code.
            return QStringLiteral("other: ") + QString::fromUtf8(error.what());
        }
    }

    QString lastFailure() const {
        return websocket->lastFailure() ? websocket->lastFailure()->toString()
                                        : QStringLiteral("<none>");
    }

    fakeservice::RealtimeEndpoint& realtime() { return endpoints.realtime; }
    // Key into the fake lease table; it stays the same after a sign-in as somebody else.
    QString userId() const { return QStringLiteral("user-1"); }

    std::unique_ptr<WebSocketService> websocket;
};
