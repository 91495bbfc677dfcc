/*
 * Copies the service's status signals into the notifier's state; the slot captures a raw `this`
 * with no context object, so both disposal and destruction must cut the connection.
 */
#include "app/providers/WebSocketStatusNotifier.h"

WebSocketStatusNotifier::WebSocketStatusNotifier(std::shared_ptr<WebSocketService> service)
    : StateNotifier(WebSocketStatus::disconnected)
    , m_service(std::move(service)) {
    m_subscription = QObject::connect(m_service.get(), &WebSocketService::statusChanged,
                                      [this](WebSocketStatus status) { setState(status); });
}

WebSocketStatusNotifier::~WebSocketStatusNotifier() {
    QObject::disconnect(m_subscription);
}

void WebSocketStatusNotifier::onDisposed() {
    QObject::disconnect(m_subscription);
}
