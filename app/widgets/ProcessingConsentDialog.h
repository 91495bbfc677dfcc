#pragma once

#include "app/models/account/ProcessingConsentRequirement.h"
#include "app/widgets/ConsentCopy.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QPushButton;

// Asks whether data may leave the machine for one purpose: what is sent, to whom and where,
// with an agreement box (and, for live audio, a recording-rights box) that must be ticked
// before "Allow" is enabled. It closes only through "Decline" (result 0) or "Allow" (1):
// Escape and the window's close button do nothing, so no choice is ever made by accident.
class ProcessingConsentDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kContentWidth = 480;

    ProcessingConsentDialog(ProcessingConsentRequirement requirement, const ConsentCopy& copy,
                            std::function<void(QString)> openPolicy, QWidget* parent = nullptr);

    QCheckBox* agreementBox() const { return m_agreement; }
    QCheckBox* recordingRightsBox() const { return m_recordingRights; } // null for summaries
    QPushButton* allowButton() const { return m_allow; }
    QPushButton* declineButton() const { return m_decline; }
    QPushButton* policyButton() const { return m_policy; }

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void updateAllow();

    ProcessingConsentRequirement m_requirement;
    QCheckBox* m_agreement = nullptr;
    QCheckBox* m_recordingRights = nullptr;
    QPushButton* m_allow = nullptr;
    QPushButton* m_decline = nullptr;
    QPushButton* m_policy = nullptr;
};
