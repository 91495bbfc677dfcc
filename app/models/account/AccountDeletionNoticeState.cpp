/*
 * Turns wire text into a deletion notice state by exact comparison, so "Pending" with a capital
 * fails just like an unknown word. There is no conversion in the other direction here.
 */
#include "app/models/account/AccountDeletionNoticeState.h"

#include "toolkit/core/Errors.h"

namespace accountdeletionnoticestate {

AccountDeletionNoticeState fromWireValue(const QString& wire) {
    if (wire == QStringLiteral("pending")) {
        return AccountDeletionNoticeState::pending;
    }
    if (wire == QStringLiteral("recovered")) {
        return AccountDeletionNoticeState::recovered;
    }
    if (wire == QStringLiteral("finalized")) {
        return AccountDeletionNoticeState::finalized;
    }
    throw toolkit::FormatError(QStringLiteral("Unknown deletion notice state"));
}

} // namespace accountdeletionnoticestate
