/*
 * Builds one link with a messenger on each side, and closes the link when the pair is destroyed.
 */
#include "toolkit/channels/InProcessMessengerPair.h"

#include "toolkit/channels/InProcessLink.h"
#include "toolkit/channels/InProcessMessenger.h"

namespace toolkit {

namespace {
constexpr int kHostSide = 0;
constexpr int kAppSide = 1;
} // namespace

InProcessMessengerPair::InProcessMessengerPair()
    : m_link(std::make_shared<detail::InProcessLink>())
    , m_host(std::make_unique<InProcessMessenger>(m_link, kHostSide))
    , m_app(std::make_unique<InProcessMessenger>(m_link, kAppSide)) {}

InProcessMessengerPair::~InProcessMessengerPair() {
    // Each messenger also owns the link, so closing it here does not depend on when the last owner
    // lets go.
    m_link->close();
}

BinaryMessenger& InProcessMessengerPair::hostSide() {
    return *m_host;
}

BinaryMessenger& InProcessMessengerPair::appSide() {
    return *m_app;
}

} // namespace toolkit
