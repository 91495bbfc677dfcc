#pragma once

#include <QString>

// Where a deletion notice of this installation stands; the wire string is the member name.
enum class AccountDeletionNoticeState { pending, recovered, finalized };

namespace accountdeletionnoticestate {

// Throws toolkit::FormatError "Unknown deletion notice state" for any other text.
AccountDeletionNoticeState fromWireValue(const QString& wire);

} // namespace accountdeletionnoticestate
