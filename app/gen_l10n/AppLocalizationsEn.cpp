/*
 * Fills the inherited text members with their English wording once, at construction.
 * AppLocalizationsDelegate::load creates the table and hands it out as an AppLocalizations. A
 * member left out here would stay an empty string with no compile error, so a text added to the
 * base class has to be set in both language tables.
 */
#include "app/gen_l10n/AppLocalizationsEn.h"

// The name passed to the base is what isChinese compares with "zh", so it also steers L10n's
// choice of literals.
AppLocalizationsEn::AppLocalizationsEn()
    : AppLocalizations(QStringLiteral("en")) {
    appTitle = QStringLiteral("Orvanta");

    errorNetworkTitle = QStringLiteral("Network Connection Problem");
    errorNetworkMessage = QStringLiteral("Please check your network connection and try again");
    errorAuthenticationTitle = QStringLiteral("Authentication Failed");
    errorAuthenticationMessage = QStringLiteral("Login session has expired, please log in again");
    errorTextRequirementsTitle = QStringLiteral("Text Requirements Not Met");
    errorTextRequirementsMessage = QStringLiteral(
        "Text content is too short or format is incorrect, please check and try again");
    errorServiceTitle = QStringLiteral("Service Unavailable");
    errorServiceMessage = QStringLiteral("Server is under maintenance, please try again later");
    errorUnknownTitle = QStringLiteral("Operation Failed");
    errorUnknownMessage = QStringLiteral("An unknown problem occurred, please try again later");

    actionRetry = QStringLiteral("Retry");
    actionReLogin = QStringLiteral("Re-login");
    actionTryLater = QStringLiteral("Try Later");

    // %1 stays in the stored text until the caller fills it with arg(). Both languages need the
    // same placeholder.
    aiSummaryGenerating = QStringLiteral("Generating %1...");

    // Adjacent literals join without a separator, so each piece that ends between words carries
    // its own trailing space.
    keychainUnavailableMessage = QStringLiteral(
        "Your saved sign-in cannot be read: no system keyring (Secret Service) answers. Install "
        "one, such as GNOME Keyring or KWallet, make sure it runs and is unlocked, then retry.");
    keychainLockedMessage = QStringLiteral(
        "Your saved sign-in cannot be read: the system keyring stayed locked. Unlock it (GNOME "
        "Keyring, KWallet or your Secret Service keyring), then retry.");
    historyFileDamaged = QStringLiteral(
        "The history file is damaged. History can still be read, but nothing new is saved to "
        "it. A copy of the damaged file was kept at %1.");
}
