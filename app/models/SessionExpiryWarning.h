/*
 * Names three levels of closeness to expiry and turns each into its qualified text.
 */
#pragma once

#include <QString>

// How close the refresh session is to its expiry.
enum class SessionExpiryWarning { none, withinOneDay, withinFifteenMinutes };

inline QString toString(SessionExpiryWarning warning) {
    switch (warning) {
    case SessionExpiryWarning::none:
        return QStringLiteral("SessionExpiryWarning.none");
    case SessionExpiryWarning::withinOneDay:
        return QStringLiteral("SessionExpiryWarning.withinOneDay");
    case SessionExpiryWarning::withinFifteenMinutes:
        return QStringLiteral("SessionExpiryWarning.withinFifteenMinutes");
    }
    // Reached only by a value outside the enumerators, which gives a null string.
    return {};
}
