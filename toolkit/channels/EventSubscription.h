#pragma once

#include "toolkit/channels/MessengerRef.h"
#include "toolkit/core/Errors.h"

#include <QCborValue>
#include <QString>

#include <functional>
#include <memory>

namespace toolkit {

// One listener of an event channel. Destroying it (or cancel()) cancels the stream: no
// callback runs afterwards. After end of stream, or once its channel listened again, it is
// inactive and sends no cancel.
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
        MessengerRef messenger;
        QString channel;
        QCborValue arguments;
        Callbacks callbacks;
        bool active = true;

        // Stops callbacks; with `tellSender`, also asks the sending side to stop. With
        // `removeHandler`, frees the channel's message handler (not when a newer listen
        // has already replaced it).
        void stop(bool tellSender, bool removeHandler);
    };
    explicit EventSubscription(std::shared_ptr<State> state)
        : m_state(std::move(state)) {}

    std::shared_ptr<State> m_state;
};

} // namespace toolkit
