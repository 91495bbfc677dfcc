#pragma once

#include "toolkit/channels/BinaryMessenger.h"

#include <memory>

namespace toolkit {

// A non-owning link to a messenger that notices when a tracked messenger is destroyed.
class MessengerRef {
public:
    explicit MessengerRef(BinaryMessenger& messenger)
        : m_messenger(&messenger)
        , m_alive(messenger.lifetimeToken())
        , m_tracked(!m_alive.expired()) {}

    // Null once the messenger is gone.
    BinaryMessenger* get() const { return m_tracked && m_alive.expired() ? nullptr : m_messenger; }
    // The messenger as given, gone or not; only for identity and accessors.
    BinaryMessenger& raw() const { return *m_messenger; }

private:
    BinaryMessenger* m_messenger;
    std::weak_ptr<const void> m_alive;
    bool m_tracked;
};

} // namespace toolkit
