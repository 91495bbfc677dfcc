/*
 * Gives reload() its one outcome, a PreferencesError, whatever came before.
 */
#include "toolkit/plugins/preferences/UnavailablePreferences.h"

namespace toolkit {

void UnavailablePreferences::reload() {
    throw PreferencesError(QStringLiteral("No preference store is available"));
}

} // namespace toolkit
