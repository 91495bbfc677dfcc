/*
 * Declares the messenger that stands for one side of a shared link and keeps that link alive by
 * shared ownership.
 */
#pragma once

#include "toolkit/channels/BinaryMessenger.h"

#include <memory>

namespace toolkit {

namespace detail {
class InProcessLink;
}

// One end of an InProcessMessengerPair.
class InProcessMessenger final : public BinaryMessenger {
public:
    InProcessMessenger(std::shared_ptr<detail::InProcessLink> link, int side);

    void send(const QString& channel, const QByteArray& message, BinaryReply reply = {}) override;
    void setMessageHandler(const QString& channel, BinaryMessageHandler handler) override;
    std::shared_ptr<const void> lifetimeToken() const override { return m_lifetime; }

private:
    std::shared_ptr<detail::InProcessLink> m_link;
    int m_side;
    // Only its ownership matters: a weak_ptr to it, as MessengerRef keeps, expires with this
    // messenger unless someone holds a strong copy.
    std::shared_ptr<const int> m_lifetime = std::make_shared<const int>(0);
};

} // namespace toolkit
