/*
 * Lists the processing consents, one row per requirement, and lets the user pick one to withdraw.
 * The dialog withdraws nothing itself: a press on Withdraw stores the requirement and accepts, and
 * ask() hands it to the awaiting caller, who has to act on it. Done closes the dialog without a
 * choice, and the privacy policy button runs a callback while the dialog stays open.
 */
#include "app/screens/settings/ConsentSettingsDialog.h"

#include "app/design_system/ButtonVariant.h"
#include "app/design_system/OrvantaTokens.h"
#include "app/screens/DialogResult.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ConsentSettingsDialog::ConsentSettingsDialog(
    const QList<ProcessingConsentRequirement>& requirements, bool chinese,
    std::function<void()> openPrivacyPolicy, QWidget* parent)
    : QDialog(parent) {
    const auto pick = [chinese](const char* en, const char* zh) {
        return QString::fromUtf8(chinese ? zh : en);
    };
    setObjectName(QStringLiteral("consent-settings-dialog"));
    setWindowTitle(pick("Third-party processing consent", "第三方处理同意"));
    auto* heading = new QLabel(windowTitle(), this);
    heading->setTextFormat(Qt::PlainText);
    QFont headingFont = heading->font();
    headingFont.setPixelSize(18);
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);

    const OrvantaTokens tokens = OrvantaTokens::of(parent);
    for (const ProcessingConsentRequirement& requirement : requirements) {
        const bool audio = requirement.purpose == ProcessingPurpose::realtimeAudio;
        // The key ends the object names of the row and its parts, which tells the two purposes
        // apart. A purpose other than real-time audio is treated as the AI summary.
        const QString key = audio ? QStringLiteral("realtime-audio") : QStringLiteral("ai-summary");
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("consent-row-") + key);
        row->setFixedWidth(kContentWidth);
        auto* title = new QLabel(
            audio ? pick("Real-time audio", "实时音频") : pick("AI summary", "AI 总结"), row);
        // Providers, region and versions come from the service: plain text only.
        auto* subtitle =
            new QLabel(requirement.providers.join(QStringLiteral(", ")) + QLatin1Char('\n') +
                           requirement.region + QStringLiteral(" · ") + requirement.policyVersion +
                           QStringLiteral(" · ") + requirement.providerSetVersion,
                       row);
        subtitle->setObjectName(QStringLiteral("consent-subtitle-") + key);
        QPalette secondary = subtitle->palette();
        secondary.setColor(QPalette::WindowText, tokens.textSecondary);
        subtitle->setPalette(secondary);
        for (QLabel* label : {title, subtitle}) {
            label->setTextFormat(Qt::PlainText);
            // The row has a fixed width, so a long list of providers has to wrap to stay readable.
            label->setWordWrap(true);
        }
        auto* texts = new QVBoxLayout;
        texts->addWidget(title);
        texts->addWidget(subtitle);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 6, 0, 6);
        line->addLayout(texts, 1);
        // An accepted consent id is what makes a row withdrawable; without one the row only states
        // that consent is missing.
        if (requirement.acceptedConsentId) {
            auto* withdraw = new QPushButton(pick("Withdraw", "撤回"), row);
            withdraw->setObjectName(QStringLiteral("consent-withdraw-") + key);
            setButtonVariant(withdraw, ButtonVariant::outlined);
            // Push buttons in a dialog are auto-default unless told otherwise. Turning that off
            // here and on the policy button leaves Enter to Done, even when one of them has the
            // focus.
            withdraw->setAutoDefault(false);
            // The requirement is captured by copy because the loop's reference is gone by the time
            // of the click. It is stored before accept(), since ask() reads the choice once the
            // dialog has finished.
            connect(withdraw, &QPushButton::clicked, this, [this, requirement] {
                m_chosen = requirement;
                accept();
            });
            line->addWidget(withdraw, 0, Qt::AlignVCenter);
        } else {
            auto* missing = new QLabel(pick("Not granted", "未授权"), row);
            missing->setObjectName(QStringLiteral("consent-not-granted-") + key);
            missing->setTextFormat(Qt::PlainText);
            line->addWidget(missing, 0, Qt::AlignVCenter);
        }
        layout->addWidget(row);
    }

    auto* policy = new QPushButton(pick("Privacy Policy", "隐私政策"), this);
    policy->setObjectName(QStringLiteral("consent-privacy-policy"));
    setButtonVariant(policy, ButtonVariant::text);
    policy->setAutoDefault(false);
    auto* done = new QPushButton(pick("Done", "完成"), this);
    done->setObjectName(QStringLiteral("consent-done"));
    setButtonVariant(done, ButtonVariant::filled);
    done->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(policy);
    buttons->addWidget(done);
    layout->addSpacing(12);
    layout->addLayout(buttons);

    // The callback may be empty, in which case the press does nothing.
    connect(policy, &QPushButton::clicked, this, [openPrivacyPolicy] {
        if (openPrivacyPolicy) {
            openPrivacyPolicy();
        }
    });
    // Done goes through reject() and leaves m_chosen untouched, so only a press on Withdraw makes
    // a choice.
    connect(done, &QPushButton::clicked, this, &QDialog::reject);
}

// The parameters are taken by value, so the coroutine owns them and does not depend on the
// caller's objects while it is suspended.
QCoro::Task<std::optional<ProcessingConsentRequirement>>
ConsentSettingsDialog::ask(QWidget* parent, QList<ProcessingConsentRequirement> requirements,
                           bool chinese, std::function<void()> openPrivacyPolicy) {
    auto* dialog =
        new ConsentSettingsDialog(requirements, chinese, std::move(openPrivacyPolicy), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog deletes itself on closing, so the result is held in a QPointer. If the dialog is
    // already gone, the answer is the same as for no choice.
    const QPointer<ConsentSettingsDialog> closed = co_await awaitDialog(dialog);
    co_return closed ? closed->chosen() : std::nullopt;
}
