#pragma once

#include <QString>

// When a requested account deletion takes effect.
enum class AccountDeletionMode { immediate, periodEnd };

namespace accountdeletionmode {

// "immediate" or "period_end".
QString wireValue(AccountDeletionMode mode);
// Throws toolkit::FormatError "Unknown deletion mode" for any other text.
AccountDeletionMode fromWireValue(const QString& wire);

} // namespace accountdeletionmode
