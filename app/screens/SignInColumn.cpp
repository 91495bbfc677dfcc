/*
 * Stacks a notice banner over the sign-in screen and shows or hides the banner on request. The
 * banner starts hidden and setNotice() alone changes that, while the sign-in screen below runs by
 * itself on the container it is given.
 */
#include "app/screens/SignInColumn.h"

#include "app/design_system/OrvantaTokens.h"
#include "app/screens/LoginScreen.h"

#include <QLabel>
#include <QVBoxLayout>

SignInColumn::SignInColumn(toolkit::state::ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_banner(new QLabel(QStringLiteral("登录会话已失效，请重新登录。"), this))
    , m_login(new LoginScreen(container, this)) {
    setObjectName(QStringLiteral("sign-in-column"));
    m_banner->setObjectName(QStringLiteral("sign-in-required-banner"));
    m_banner->setTextFormat(Qt::PlainText);
    m_banner->setAlignment(Qt::AlignCenter);
    m_banner->setWordWrap(true);
    m_banner->setContentsMargins(16, 10, 16, 10);
    // A label does not paint its palette's Window colour by itself; without this the background
    // set below would not show.
    m_banner->setAutoFillBackground(true);
    const OrvantaTokens tokens = OrvantaTokens::of(this);
    QPalette palette = m_banner->palette();
    palette.setColor(QPalette::Window, tokens.surfaceMuted);
    palette.setColor(QPalette::WindowText, tokens.warning);
    m_banner->setPalette(palette);
    m_banner->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_banner);
    layout->addWidget(m_login, 1);
}

void SignInColumn::setNotice(AuthRecoveryNotice notice) {
    // Any other notice hides the banner, and the layout gives its height back to the sign-in
    // screen.
    m_banner->setVisible(notice == AuthRecoveryNotice::signInRequired);
}
