/*
 * Keeps the latest opener until a single-shot timer fires, then runs it and watches the object it
 * returns; only when that object is destroyed are new requests taken again.
 */
#include "app/screens/home/UpdateDialogSchedule.h"

UpdateDialogSchedule::UpdateDialogSchedule(std::chrono::milliseconds optionalDelay, QObject* parent)
    : QObject(parent)
    , m_optionalDelay(optionalDelay) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &UpdateDialogSchedule::fire);
}

void UpdateDialogSchedule::request(Opener open, bool mandatory) {
    if (isOpen()) {
        return;
    }
    m_open = std::move(open);
    if (mandatory) {
        m_timer.start(0);
    } else if (!m_timer.isActive()) {
        // A running timer keeps its deadline: with a 3 s delay, a second optional request at 2 s
        // still opens at 3 s, with the newer opener.
        m_timer.start(m_optionalDelay);
    }
}

void UpdateDialogSchedule::fire() {
    Opener open = std::move(m_open);
    m_open = nullptr;
    if (open && !isOpen()) {
        m_shown = open();
    }
}
