#pragma once

#include "app/services/google_auth/GoogleAuthState.h"

#include <QCoroTask>
#include <QObject>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>

class DesktopGoogleAuthService;

// Runs Google sign-ins through the service and keeps their state; a newer attempt or a
// cancellation makes an older attempt's result go nowhere.
class GoogleAuthNotifier : public QObject {
    Q_OBJECT
public:
    explicit GoogleAuthNotifier(std::shared_ptr<DesktopGoogleAuthService> service,
                                QObject* parent = nullptr);
    ~GoogleAuthNotifier() override;

    const GoogleAuthState& state() const { return m_state; }
    // Counts every sign-in and cancellation; an attempt publishes only while it is the last.
    qint64 requestCount() const { return m_requests; }

    // The session reply, or nothing (failed, superseded, or `canPublish` said no). Never throws.
    QCoro::Task<std::optional<nlohmann::json>> signIn(std::function<bool()> canPublish);
    QCoro::Task<void> cancelSignIn();

Q_SIGNALS:
    void stateChanged();

private:
    void setState(GoogleAuthState state);

    std::shared_ptr<DesktopGoogleAuthService> m_service;
    GoogleAuthState m_state;
    qint64 m_requests = 0;
};
