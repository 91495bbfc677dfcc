#include "app/screens/home/session/StartFailureFeedback.h"

#include "app/design_system/OrvantaTokens.h"
#include "app/screens/home/session/SessionPanelState.h"
#include "app/screens/home/session/StartFailureText.h"

#include <QAccessible>

StartFailureFeedback::StartFailureFeedback(QWidget* parent)
    : QLabel(parent) {
    setObjectName(QStringLiteral("transcription-start-failure"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    QFont font = this->font();
    font.setPixelSize(12);
    setFont(font);
}

void StartFailureFeedback::present(const SessionPanelState& state, bool chinese) {
    setVisible(state.startFailure.has_value());
    if (!state.startFailure) {
        return;
    }
    const QString text = StartFailureText::format(*state.startFailure, state.attemptStartedAt,
                                                  state.stopPending, chinese);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, OrvantaTokens::of(this).textPrimary);
    setPalette(palette);
    if (text != this->text()) {
        setText(text);
        setAccessibleName(text);
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
}
