#pragma once

#include "app/models/account/ProcessingConsentRequirement.h"

#include <QCoroTask>
#include <QDialog>
#include <QList>

#include <functional>
#include <optional>

// The processing consents of the account, one row per purpose: who processes the data, where,
// and under which policy, with "Withdraw" for a consent that was given. "Withdraw" closes the
// dialog with that requirement at once; "Done" and any other dismissal give nothing.
class ConsentSettingsDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int kContentWidth = 520;

    ConsentSettingsDialog(const QList<ProcessingConsentRequirement>& requirements, bool chinese,
                          std::function<void()> openPrivacyPolicy, QWidget* parent);

    std::optional<ProcessingConsentRequirement> chosen() const { return m_chosen; }

    static QCoro::Task<std::optional<ProcessingConsentRequirement>>
    ask(QWidget* parent, QList<ProcessingConsentRequirement> requirements, bool chinese,
        std::function<void()> openPrivacyPolicy);

private:
    std::optional<ProcessingConsentRequirement> m_chosen;
};
