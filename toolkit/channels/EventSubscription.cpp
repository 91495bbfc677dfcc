/*
 * Ends a subscription through one shared stop routine, whether by cancel(), destruction, end of
 * stream or a newer listen.
 */
#include "toolkit/channels/EventSubscription.h"

#include "toolkit/channels/StandardMethodCodec.h"

namespace toolkit {

void EventSubscription::State::stop(bool tellSender, bool removeHandler) {
    if (!active) {
        return;
    }
    // Cleared first so that stopping takes effect once: after end of stream, for example, the
    // destructor's cancel() returns early and sends nothing.
    active = false;
    BinaryMessenger* target = messenger.get();
    if (!target) {
        return;
    }
    if (removeHandler) {
        target->setMessageHandler(channel, {});
    }
    if (tellSender) {
        // The sending side's answer changes nothing here.
        target->send(channel, StandardMethodCodec::encodeMethodCall(
                                  MethodCall{QStringLiteral("cancel"), arguments}));
    }
}

EventSubscription::~EventSubscription() {
    cancel();
}

void EventSubscription::cancel() {
    m_state->stop(true, true);
}

bool EventSubscription::isActive() const {
    return m_state->active;
}

} // namespace toolkit
