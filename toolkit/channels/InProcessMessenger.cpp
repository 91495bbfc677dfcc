/*
 * Passes each send and handler registration to the shared link together with the side index fixed
 * at construction, which is how one link serves both ends and tells them apart.
 */
#include "toolkit/channels/InProcessMessenger.h"

#include "toolkit/channels/InProcessLink.h"

namespace toolkit {

InProcessMessenger::InProcessMessenger(std::shared_ptr<detail::InProcessLink> link, int side)
    : m_link(std::move(link))
    , m_side(side) {}

void InProcessMessenger::send(const QString& channel, const QByteArray& message,
                              BinaryReply reply) {
    m_link->send(m_side, channel, message, std::move(reply));
}

void InProcessMessenger::setMessageHandler(const QString& channel, BinaryMessageHandler handler) {
    m_link->setMessageHandler(m_side, channel, std::move(handler));
}

} // namespace toolkit
