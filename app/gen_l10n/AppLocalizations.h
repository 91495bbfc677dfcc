#pragma once

#include <QString>

class QObject;

// The interface texts of one language, one member per text. AppLocalizationsEn and
// AppLocalizationsZh fill them; views reach the table in effect through `of`.
class AppLocalizations {
public:
    virtual ~AppLocalizations() = default;

    // "en" or "zh".
    const QString& localeName() const { return m_localeName; }
    bool isChinese() const { return m_localeName == QLatin1String("zh"); }

    // The table in effect for the whole program (see LocalizationScope::current), never null.
    // `object` names the asking widget; where it sits, or whether it is placed yet, does not
    // change the answer.
    static const AppLocalizations* of(const QObject* object);

    // Window title.
    QString appTitle;

    // Error box: titles and messages by kind of error.
    QString errorNetworkTitle;
    QString errorNetworkMessage;
    QString errorAuthenticationTitle;
    QString errorAuthenticationMessage;
    QString errorTextRequirementsTitle;
    QString errorTextRequirementsMessage;
    QString errorServiceTitle;
    QString errorServiceMessage;
    QString errorUnknownTitle;
    QString errorUnknownMessage;

    // Error box actions.
    QString actionRetry;
    QString actionReLogin;
    QString actionTryLater;

    // Summary loading line; %1 is the name of the summary kind.
    QString aiSummaryGenerating;

    // Pending sign-in page when the stored sign-in cannot be read from the keychain.
    QString keychainUnavailableMessage;
    QString keychainLockedMessage;

    // History screen, when the history file failed its integrity check; %1 is where the copy
    // of the file was kept.
    QString historyFileDamaged;

protected:
    explicit AppLocalizations(QString localeName)
        : m_localeName(std::move(localeName)) {}

private:
    QString m_localeName;
};
