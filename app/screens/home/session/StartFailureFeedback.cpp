/*
 * Shows the panel state's start failure as wrapped text: present() hides the widget when there is
 * none, otherwise has StartFailureText build the string.
 */
#include "app/screens/home/session/StartFailureFeedback.h"

#include "app/design_system/OrvantaTokens.h"
#include "app/screens/home/session/SessionPanelState.h"
#include "app/screens/home/session/StartFailureText.h"

#include <QAccessible>

StartFailureFeedback::StartFailureFeedback(QWidget* parent)
    : WrappingText(parent) {
    setObjectName(QStringLiteral("transcription-start-failure"));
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
    // Set before the comparison, so a theme change takes effect even when the text stays the same.
    setTextColour(OrvantaTokens::of(this).textPrimary);
    // The same failure may be presented many times as other state changes; an unchanged text is
    // not announced again.
    if (text != this->text()) {
        setText(text);
        setAccessibleName(text);
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
}
