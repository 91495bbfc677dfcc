#pragma once

#include "app/services/WebSocketService.h"
#include "toolkit/state/StateNotifier.h"

#include <QMetaObject>

#include <memory>

// The realtime connection's status for the interface: starts as `disconnected` (not the
// service's current status) and follows every later change while its cell lives.
class WebSocketStatusNotifier : public toolkit::state::StateNotifier<WebSocketStatus> {
public:
    explicit WebSocketStatusNotifier(std::shared_ptr<WebSocketService> service);
    ~WebSocketStatusNotifier() override;

protected:
    void onDisposed() override;

private:
    std::shared_ptr<WebSocketService> m_service;
    QMetaObject::Connection m_subscription;
};
