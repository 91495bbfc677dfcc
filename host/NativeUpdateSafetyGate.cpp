/*
 * Grants a permit to end the process only while no activity is pending, no capture is in
 * transition, the probe reports a stop and the history save was acknowledged at the current
 * revision. Captures and activity reports raise m_revision, which voids that acknowledgement. A
 * held permit blocks new captures until release().
 */
#include "host/NativeUpdateSafetyGate.h"

namespace host {

void NativeUpdateSafetyGate::configureNativeCaptureProbe(std::function<bool()> probe) {
    m_nativeStopped = std::move(probe);
}

bool NativeUpdateSafetyGate::isWired() const {
    return static_cast<bool>(m_nativeStopped);
}

bool NativeUpdateSafetyGate::allowsNewCapture() const {
    return !m_permit.has_value();
}

bool NativeUpdateSafetyGate::captureWillStart() {
    if (!allowsNewCapture()) {
        return false;
    }
    m_nativeCaptureTransition = true;
    advanceRevision();
    return true;
}

void NativeUpdateSafetyGate::captureDidStop() {
    m_nativeCaptureTransition = false;
    advanceRevision();
}

std::int64_t NativeUpdateSafetyGate::recordActivity(const Activity& activity) {
    m_activity = activity;
    advanceRevision();
    return m_revision;
}

bool NativeUpdateSafetyGate::acknowledgeHistorySaved(std::int64_t revision) {
    // An acknowledgement for revision 4 is refused once a report has moved the count to 5.
    if (revision != m_revision || !m_activity.isIdle()) {
        return false;
    }
    m_saveAcknowledgedAt = revision;
    return true;
}

std::optional<NativeUpdateSafetyGate::Permit> NativeUpdateSafetyGate::acquire(bool userConfirmed) {
    // Every caller acts on a user's confirmation; an unconfirmed request must never hold the
    // one permit.
    if (!userConfirmed || m_permit.has_value() || !readyForExit()) {
        return std::nullopt;
    }
    // Ids only grow, so a released permit never equals a later one of the same revision.
    ++m_nextPermit;
    m_permit = Permit{m_nextPermit, m_revision};
    return m_permit;
}

void NativeUpdateSafetyGate::release(const Permit& permit) {
    if (m_permit == permit) {
        m_permit.reset();
    }
}

bool NativeUpdateSafetyGate::canTerminate(const Permit& permit) const {
    // Readiness is asked again because the probe's answer can change without a new revision.
    return m_permit == permit && permit.revision == m_revision && readyForExit();
}

bool NativeUpdateSafetyGate::readyForExit() const {
    if (!m_activity.isIdle() || m_nativeCaptureTransition) {
        return false;
    }
    if (m_saveAcknowledgedAt != m_revision) {
        return false;
    }
    // Without a probe the answer is no.
    return m_nativeStopped && m_nativeStopped();
}

void NativeUpdateSafetyGate::advanceRevision() {
    ++m_revision;
    m_saveAcknowledgedAt.reset();
}

} // namespace host
