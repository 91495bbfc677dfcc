/*
 * Names the web pages the application can open and gives each a text form made of the type and
 * enumerator names.
 */
#pragma once

#include <QString>

// The web pages of the product that the application may open.
enum class ExternalNavigationTarget { registration, terms, privacy, support };

inline QString externalNavigationTargetName(ExternalNavigationTarget target) {
    switch (target) {
    case ExternalNavigationTarget::registration:
        return QStringLiteral("ExternalNavigationTarget.registration");
    case ExternalNavigationTarget::terms:
        return QStringLiteral("ExternalNavigationTarget.terms");
    case ExternalNavigationTarget::privacy:
        return QStringLiteral("ExternalNavigationTarget.privacy");
    case ExternalNavigationTarget::support:
        return QStringLiteral("ExternalNavigationTarget.support");
    }
    // Reached only by a value outside the enumeration, which yields a null string.
    return {};
}
