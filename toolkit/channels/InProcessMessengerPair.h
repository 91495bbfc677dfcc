#pragma once

#include "toolkit/channels/BinaryMessenger.h"

#include <memory>

namespace toolkit {

namespace detail {
class InProcessLink;
}
class InProcessMessenger;

// Two connected messengers in one process: what one side sends, the other side's handler
// receives. Deliveries are queued on the main thread's event loop (never inside send()),
// and each direction keeps one order for its messages and replies together.
// Destroying the pair fails every call still waiting for a reply with CHANNEL_CLOSED.
class InProcessMessengerPair {
public:
    InProcessMessengerPair();
    ~InProcessMessengerPair();
    InProcessMessengerPair(const InProcessMessengerPair&) = delete;
    InProcessMessengerPair& operator=(const InProcessMessengerPair&) = delete;

    BinaryMessenger& hostSide();
    BinaryMessenger& appSide();

private:
    std::shared_ptr<detail::InProcessLink> m_link;
    std::unique_ptr<InProcessMessenger> m_host;
    std::unique_ptr<InProcessMessenger> m_app;
};

} // namespace toolkit
