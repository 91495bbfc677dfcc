/*
 * Shows a warning text with a retry button and runs the supplied clean-up coroutine when the
 * button is clicked. The click starts retry() as a detached task, which blocks the button, awaits
 * the action and then calls the resolved callback unless the result is failed. Since either wait
 * or callback can end the widget's life, the coroutine follows it through a QPointer.
 */
#include "app/widgets/LocalDataCleanupFailedNotice.h"

#include "app/core/DetachedTask.h"
#include "app/design_system/ButtonVariant.h"
#include "app/design_system/OrvantaTokens.h"
#include "app/gen_l10n/L10n.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

// Both callbacks must hold a callable, because retry() invokes them without testing for an empty
// function.
LocalDataCleanupFailedNotice::LocalDataCleanupFailedNotice(RetryAction onRetry,
                                                           std::function<void()> onResolved,
                                                           QWidget* parent)
    : QWidget(parent)
    , m_onRetry(std::move(onRetry))
    , m_onResolved(std::move(onResolved))
    , m_message(new QLabel(this))
    , m_button(new QPushButton(this)) {
    setObjectName(QStringLiteral("local-data-cleanup-failed"));
    m_message->setObjectName(QStringLiteral("local-data-cleanup-failed-message"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    QPalette palette = m_message->palette();
    palette.setColor(QPalette::WindowText, OrvantaTokens::of(parent).danger);
    m_message->setPalette(palette);
    m_button->setObjectName(QStringLiteral("local-data-cleanup-retry"));
    retranslate();
    setButtonVariant(m_button, ButtonVariant::text);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_message);
    layout->addWidget(m_button, 0, Qt::AlignLeft);
    connect(m_button, &QPushButton::clicked, this,
            [this] { runDetached(retry(), QStringLiteral("Local data clean-up retry")); });
}

void LocalDataCleanupFailedNotice::retranslate() {
    m_message->setText(L10n::pickForLocaleOf(
        this,
        QStringLiteral("Local data cleanup is incomplete. Data on this Mac has not been confirmed "
                       "removed."),
        QStringLiteral("本机数据清理尚未完成，不能确认这台 Mac 的数据已清除。")));
    m_button->setText(L10n::pickForLocaleOf(this, QStringLiteral("Retry local data cleanup"),
                                            QStringLiteral("重试本机数据清理")));
}

void LocalDataCleanupFailedNotice::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

// Reports success through m_onResolved and passes an exception on to whoever runs the task. A
// result of failed does neither: the notice stays and its button can be pressed again.
QCoro::Task<void> LocalDataCleanupFailedNotice::retry() {
    QPointer<LocalDataCleanupFailedNotice> self(this);
    setBusy(true);
    std::exception_ptr failure;
    LocalDataCleanupResult result = LocalDataCleanupResult::failed;
    try {
        result = co_await m_onRetry();
    } catch (...) {
        // The exception is kept rather than rethrown here, so that the button is enabled again
        // before it leaves the coroutine.
        failure = std::current_exception();
    }
    // The widget may have been destroyed during the await, so self is tested before m_onResolved
    // is read.
    if (!failure && self && result != LocalDataCleanupResult::failed) {
        // Copied first: resolving may replace this notice.
        const std::function<void()> resolved = m_onResolved;
        resolved();
    }
    // Tested a second time because the callback just called may have deleted this notice.
    if (self) {
        setBusy(false);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Keeps isBusy() and the button in step; the disabled button is what stops a click from starting a
// second retry during the first.
void LocalDataCleanupFailedNotice::setBusy(bool busy) {
    m_busy = busy;
    m_button->setEnabled(!busy);
}
