#pragma once

#include "toolkit/state/ProviderContainer.h"

#include <QCoroTask>
#include <QWidget>

#include <chrono>

class SettingsItem;
class SettingsSwitch;

// The switch row for launch and update diagnostics in the settings' data section. Turning it
// on asks for consent first; turning it off asks nothing. It shows what the journal has stored.
class DirectDiagnosticsSetting : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kFailureMessageDuration{12};

    explicit DirectDiagnosticsSetting(toolkit::state::ProviderContainer& container,
                                      QWidget* parent = nullptr);

    SettingsSwitch* toggle() const { return m_switch; }
    bool isBusy() const { return m_busy; }

    // Answers true for "Allow diagnostics"; false for "Keep off" or a click outside.
    static QCoro::Task<bool> askConsent(QWidget* context);

protected:
    void changeEvent(QEvent* event) override;

private:
    QString text(const char* en, const char* zh) const;
    void retranslate();
    void showStored();
    QCoro::Task<void> change(bool enable);

    toolkit::state::ProviderContainer& m_container;
    SettingsItem* m_row = nullptr;
    SettingsSwitch* m_switch = nullptr;
    bool m_busy = false;
};
