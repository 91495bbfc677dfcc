#include "toolkit/channels/EventSubscription.h"

#include "toolkit/channels/StandardMethodCodec.h"

namespace toolkit {

EventSubscription::~EventSubscription() {
    cancel();
}

void EventSubscription::cancel() {
    if (!m_state->active) {
        return;
    }
    m_state->active = false;
    m_state->messenger->setMessageHandler(m_state->channel, {});
    // The other side's cancel result changes nothing here.
    m_state->messenger->send(m_state->channel, StandardMethodCodec::encodeMethodCall(MethodCall{
                                                   QStringLiteral("cancel"), m_state->arguments}));
}

bool EventSubscription::isActive() const {
    return m_state->active;
}

} // namespace toolkit
