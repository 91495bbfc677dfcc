#pragma once

#include "toolkit/channels/BinaryMessenger.h"
#include "toolkit/core/Errors.h"

#include <QCborValue>
#include <QString>

#include <functional>
#include <memory>

namespace toolkit {

// One listener of an event channel. Destroying it (or cancel()) cancels the stream: no
// callback runs afterwards. After end of stream it is inactive and sends no cancel.
class EventSubscription {
public:
    struct Callbacks {
        std::function<void(const QCborValue&)> onEvent;
        std::function<void(const ChannelError&)> onError;
        std::function<void()> onDone;
    };

    ~EventSubscription();
    EventSubscription(const EventSubscription&) = delete;
    EventSubscription& operator=(const EventSubscription&) = delete;

    void cancel();
    bool isActive() const;

private:
    friend class EventChannel;
    struct State {
        BinaryMessenger* messenger;
        QString channel;
        QCborValue arguments;
        Callbacks callbacks;
        bool active = true;
    };
    explicit EventSubscription(std::shared_ptr<State> state)
        : m_state(std::move(state)) {}

    std::shared_ptr<State> m_state;
};

} // namespace toolkit
