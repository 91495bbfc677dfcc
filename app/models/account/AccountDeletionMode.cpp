/*
 * Maps deletion modes to wire text and back, with wireValue as the single source of the spellings.
 */
#include "app/models/account/AccountDeletionMode.h"

#include "toolkit/core/Errors.h"

namespace accountdeletionmode {

QString wireValue(AccountDeletionMode mode) {
    // Anything but immediate is written as "period_end", so a further mode needs its own branch
    // here.
    return mode == AccountDeletionMode::immediate ? QStringLiteral("immediate")
                                                  : QStringLiteral("period_end");
}

AccountDeletionMode fromWireValue(const QString& wire) {
    // A mode missing from this list could be written but not read back.
    for (const auto mode : {AccountDeletionMode::immediate, AccountDeletionMode::periodEnd}) {
        if (wireValue(mode) == wire) {
            return mode;
        }
    }
    throw toolkit::FormatError(QStringLiteral("Unknown deletion mode"));
}

} // namespace accountdeletionmode
