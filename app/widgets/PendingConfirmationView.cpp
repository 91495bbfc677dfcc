/*
 * Builds a vertically centred column of title, explanation and two text buttons, and keeps the
 * explanation in step with the current notice. setNotice stores the notice and retranslate turns
 * it into text, so the stored value is enough to rebuild the label when the language changes. The
 * constructor ends with setNotice, which gives the label its first text. A click on either button
 * runs the matching callback and changes nothing in the view itself.
 */
#include "app/widgets/PendingConfirmationView.h"

#include "app/design_system/ButtonVariant.h"
#include "app/design_system/CentredWrap.h"
#include "app/gen_l10n/AppLocalizations.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kPendingTextWidth = 480;

} // namespace

PendingConfirmationView::PendingConfirmationView(std::function<void()> onLogout,
                                                 std::function<void()> onRetry, QWidget* parent)
    : QWidget(parent)
    , m_explanation(new QLabel(this)) {
    setObjectName(QStringLiteral("pending-confirmation"));
    auto* title = new QLabel(QStringLiteral("登录状态待确认"), this);
    title->setObjectName(QStringLiteral("pending-confirmation-title"));
    QFont titleFont = title->font();
    // A pixel size keeps the title at 20 pixels whatever size the default font has; the family
    // still comes from that font.
    titleFont.setPixelSize(20);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    m_explanation->setObjectName(QStringLiteral("pending-confirmation-explanation"));
    for (QLabel* label : {title, m_explanation}) {
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
    }
    auto* logout = new QPushButton(QStringLiteral("退出并重新登录"), this);
    logout->setObjectName(QStringLiteral("pending-confirmation-logout"));
    auto* retry = new QPushButton(QStringLiteral("重试"), this);
    retry->setObjectName(QStringLiteral("pending-confirmation-retry"));
    for (QPushButton* button : {logout, retry}) {
        setButtonVariant(button, ButtonVariant::text);
    }
    // The connection keeps the moved function, and `this` as its context ends the connection
    // together with the page.
    connect(logout, &QPushButton::clicked, this, std::move(onLogout));
    connect(retry, &QPushButton::clicked, this, std::move(onRetry));

    auto* layout = new QVBoxLayout(this);
    // This stretch and the one after the buttons share the spare height equally, which holds the
    // group in the middle.
    layout->addStretch();
    addCentredWrapped(layout, title, kPendingTextWidth);
    layout->addSpacing(12);
    addCentredWrapped(layout, m_explanation, kPendingTextWidth);
    layout->addSpacing(16);
    layout->addWidget(logout, 0, Qt::AlignHCenter);
    layout->addWidget(retry, 0, Qt::AlignHCenter);
    layout->addStretch();
    setNotice(AuthRecoveryNotice::none);
}

void PendingConfirmationView::setNotice(AuthRecoveryNotice notice) {
    m_notice = notice;
    retranslate();
}

void PendingConfirmationView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

void PendingConfirmationView::retranslate() {
    // Looked up on each call instead of being kept, so the pass after a LanguageChange reads the
    // table that holds then.
    const AppLocalizations& texts = *AppLocalizations::of(this);
    switch (m_notice) {
    case AuthRecoveryNotice::keychainUnavailable:
        m_explanation->setText(texts.keychainUnavailableMessage);
        break;
    case AuthRecoveryNotice::keychainLocked:
        m_explanation->setText(texts.keychainLockedMessage);
        break;
    case AuthRecoveryNotice::retryLimitReached:
        m_explanation->setText(QStringLiteral("自动重试已暂停。请检查网络后重试，或退出并重新登录。"
                                              "凭证尚未确认失效。"));
        break;
    // Covers `none` and a notice without a case of its own, so the label never keeps the text of
    // an earlier notice.
    default:
        m_explanation->setText(QStringLiteral("网络或服务暂时不可用，正在有限次重试。"));
        break;
    }
}
