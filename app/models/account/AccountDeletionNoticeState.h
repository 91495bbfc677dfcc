#pragma once

// The one deletion-notice state of the library; this adds its wire form (the member name).
#include "app/models/AccountDeletionNoticeState.h"

#include <QString>

namespace accountdeletionnoticestate {

// Throws toolkit::FormatError "Unknown deletion notice state" for any other text.
AccountDeletionNoticeState fromWireValue(const QString& wire);

} // namespace accountdeletionnoticestate
