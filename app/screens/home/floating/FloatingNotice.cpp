/*
 * Builds the notice lines for one state in the constructor and leaves them unchanged afterwards.
 * The static due tells whether there is anything to build, and the static identity gives a string
 * to compare with the previous one when deciding on a new notice. Language and colours are also
 * settled during construction.
 */
#include "app/screens/home/floating/FloatingNotice.h"

#include "app/design_system/FloatingBarColours.h"
#include "app/design_system/WorkspaceIcons.h"
#include "app/gen_l10n/L10n.h"
#include "app/screens/home/session/SessionPanelState.h"
#include "app/screens/home/session/StartFailureFeedback.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

FloatingNotice::FloatingNotice(const SessionPanelState& state, bool restoreFailed, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("floating-notice-content"));
    const bool zh = L10n::isChineseLocale(L10n::localeFor(parent));
    const QColor text = FloatingBarColours::text();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 4, 16, 4);
    column->setSpacing(6);
    if (restoreFailed) {
        auto* restore = new QLabel(this);
        restore->setObjectName(QStringLiteral("floating-restore-failed"));
        restore->setTextFormat(Qt::PlainText);
        restore->setWordWrap(true);
        restore->setText(zh ? QStringLiteral("窗口恢复未完成，请再次点击「主窗口」。字幕已保留。")
                            : QStringLiteral("Window restore did not finish. Select Main window "
                                             "to retry. Captions are retained."));
        column->addWidget(restore);
    }
    // The failure text comes from the same widget class the state is handed to whole, here with
    // the language already chosen.
    if (state.startFailure) {
        auto* feedback = new StartFailureFeedback(this);
        feedback->present(state, zh);
        column->addWidget(feedback);
    }
    if (state.historySaveFailed) {
        auto* retry = new QPushButton(this);
        retry->setObjectName(QStringLiteral("retry-history-save"));
        retry->setFlat(true);
        retry->setText(zh ? QStringLiteral("重试保存历史")
                          : QStringLiteral("Retry Saving History"));
        // The icon is given its colour here because the palette loop below changes text roles
        // only.
        retry->setIcon(IconFont::icon(WorkspaceIcons::refresh, 14, text));
        retry->setEnabled(!state.busy);
        connect(retry, &QPushButton::clicked, this, &FloatingNotice::retrySaveRequested);
        column->addWidget(retry, 0, Qt::AlignLeft);
    }
    // Runs after all the lines are added, since findChildren sees only what exists by then; it
    // also reaches widgets nested inside the feedback. The bar is dark whatever the theme, so
    // inherited text colours could be unreadable.
    for (QWidget* child : findChildren<QWidget*>()) {
        QPalette palette = child->palette();
        palette.setColor(QPalette::WindowText, text);
        palette.setColor(QPalette::Text, text);
        palette.setColor(QPalette::ButtonText, text);
        child->setPalette(palette);
    }
}

// These conditions must match the blocks the constructor builds, or an empty notice could be
// shown.
bool FloatingNotice::due(const SessionPanelState& state, bool restoreFailed) {
    return state.startFailure || state.historySaveFailed || restoreFailed;
}

// With only a failed history save the result is "|1|0|0". A pending stop counts only together with
// a start failure, so on its own it leaves the identity unchanged.
QString FloatingNotice::identity(const SessionPanelState& state, bool restoreFailed) {
    // The stop-pending line belongs to the failure text as well.
    return (state.startFailure ? state.startFailure->toString() : QString()) + QLatin1Char('|') +
           QString::number(state.historySaveFailed) + QLatin1Char('|') +
           QString::number(restoreFailed) + QLatin1Char('|') +
           QString::number(state.startFailure && state.stopPending);
}
