/*
 * Fills a page with a centred title, an explanation and one retry button. A click starts retry()
 * as a detached task, which disables the button, awaits the supplied action and enables the button
 * again if the page still exists. Texts are set in one place, used by the constructor and on each
 * language change.
 */
#include "app/widgets/LocalSignOutBlockedView.h"

#include "app/core/DetachedTask.h"
#include "app/design_system/ButtonVariant.h"
#include "app/design_system/CentredWrap.h"
#include "app/gen_l10n/L10n.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Passed as the width for both wrapped labels, so title and explanation share one column.
constexpr int kSignOutTextWidth = 480;

} // namespace

LocalSignOutBlockedView::LocalSignOutBlockedView(RetryAction onRetry, QWidget* parent)
    : QWidget(parent)
    , m_onRetry(std::move(onRetry))
    , m_title(new QLabel(this))
    , m_explanation(new QLabel(this))
    , m_button(new QPushButton(this)) {
    setObjectName(QStringLiteral("local-sign-out-blocked"));
    m_title->setObjectName(QStringLiteral("local-sign-out-blocked-title"));
    m_explanation->setObjectName(QStringLiteral("local-sign-out-blocked-explanation"));
    m_button->setObjectName(QStringLiteral("local-sign-out-blocked-retry"));
    for (QLabel* label : {m_title, m_explanation}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
    }
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(20);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    setButtonVariant(m_button, ButtonVariant::filled);

    auto* layout = new QVBoxLayout(this);
    // This stretch and the one after the button share the spare height, which keeps the group
    // vertically centred.
    layout->addStretch();
    addCentredWrapped(layout, m_title, kSignOutTextWidth);
    layout->addSpacing(12);
    addCentredWrapped(layout, m_explanation, kSignOutTextWidth);
    layout->addSpacing(20);
    layout->addWidget(m_button, 0, Qt::AlignHCenter);
    layout->addStretch();

    connect(m_button, &QPushButton::clicked, this,
            [this] { runDetached(retry(), QStringLiteral("Local sign-out retry")); });
    retranslate();
}

// The bool that the action yields is not used here: the page stays as it is after either answer,
// and leaving it is up to its owner. onRetry must hold a callable, since it is invoked without a
// test.
QCoro::Task<void> LocalSignOutBlockedView::retry() {
    // The page can be destroyed while the action is awaited. A QPointer turns null then, whereas
    // this would dangle.
    QPointer<LocalSignOutBlockedView> self(this);
    setBusy(true);
    std::exception_ptr failure;
    try {
        co_await m_onRetry();
    } catch (...) {
        // Held until the button is enabled again; rethrowing at once would leave the page busy
        // after a failed attempt.
        failure = std::current_exception();
    }
    if (self) {
        setBusy(false);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Button and isBusy() change together, so one click cannot start a retry on top of a running one.
void LocalSignOutBlockedView::setBusy(bool busy) {
    m_busy = busy;
    m_button->setEnabled(!busy);
}

void LocalSignOutBlockedView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

// Writes every visible text anew, so it can be called at any time, also during a retry, without
// touching the busy state.
void LocalSignOutBlockedView::retranslate() {
    m_title->setText(L10n::pickForLocaleOf(this, QStringLiteral("Sign-out is incomplete"),
                                           QStringLiteral("退出尚未完成")));
    m_explanation->setText(L10n::pickForLocaleOf(
        this,
        QStringLiteral("Local sign-in credentials could not be confirmed removed. Keep the app "
                       "open, unlock your keychain and retry. If the restore-block marker also "
                       "could not be saved, restarting may restore the old sign-in."),
        QStringLiteral("本机登录凭据未能确认清除。请不要关闭应用，解锁钥匙串后重试。如果本机存储"
                       "也无法保存禁止恢复标记，重启仍可能恢复旧登录。")));
    m_button->setText(L10n::pickForLocaleOf(this, QStringLiteral("Retry local sign-in cleanup"),
                                            QStringLiteral("重试清除本机登录")));
}
