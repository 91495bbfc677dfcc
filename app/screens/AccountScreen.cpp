/*
 * Shows the login e-mail of one user, with a spinner while it loads and a message if loading
 * fails. `watchProfile` subscribes to that user's profile, and its values reach the widgets
 * through `present`, which also keeps the failure so that `retranslate` can rebuild the message in
 * another language. Showing the page again after a failure subscribes anew. The user id is read
 * once, at construction, so a later change of user does not alter what this page follows.
 */
#include "app/screens/AccountScreen.h"

#include "app/design_system/OrvantaTokens.h"
#include "app/gen_l10n/L10n.h"
#include "app/providers/UserProfileProvider.h"
#include "app/widgets/ProgressSpinner.h"
#include "toolkit/state/ProviderContainer.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

constexpr int kAccountPageWidth = 700;

} // namespace

// The spinner, error label and card start without a parent and get one when the column's layout
// takes them in. The two e-mail labels use `m_card` as their parent, so it must stay declared
// before them in the class.
AccountScreen::AccountScreen(toolkit::state::ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_userId(container.notifier(authStateNotifierProvider).userId())
    , m_spinner(new ProgressSpinner(false))
    , m_error(new QLabel)
    , m_card(new QFrame)
    , m_emailLabel(new QLabel(m_card))
    , m_email(new QLabel(m_card)) {
    setObjectName(QStringLiteral("account-screen"));
    const OrvantaTokens tokens = OrvantaTokens::of(parent);
    m_error->setObjectName(QStringLiteral("account-error"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignCenter);
    QPalette errorPalette = m_error->palette();
    errorPalette.setColor(QPalette::WindowText, tokens.danger);
    m_error->setPalette(errorPalette);

    m_card->setObjectName(QStringLiteral("account-card"));
    m_card->setFrameShape(QFrame::StyledPanel);
    m_emailLabel->setObjectName(QStringLiteral("account-email-label"));
    m_email->setObjectName(QStringLiteral("account-email"));
    // The address comes from the profile, so it is shown literally and never read as markup.
    for (QLabel* label : {m_emailLabel, m_email}) {
        label->setTextFormat(Qt::PlainText);
    }
    QFont small = m_emailLabel->font();
    small.setPixelSize(12);
    m_emailLabel->setFont(small);
    QPalette secondary = m_emailLabel->palette();
    secondary.setColor(QPalette::WindowText, tokens.textSecondary);
    m_emailLabel->setPalette(secondary);
    QFont address = m_email->font();
    address.setPointSize(16);
    address.setWeight(QFont::Medium);
    m_email->setFont(address);
    m_email->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* cardLayout = new QVBoxLayout(m_card);
    cardLayout->setContentsMargins(16, 16, 16, 16);
    cardLayout->setSpacing(4);
    cardLayout->addWidget(m_emailLabel);
    cardLayout->addWidget(m_email);

    auto* column = new QWidget;
    // The column takes the available width up to this limit, and the stretches on both sides share
    // the rest. A 1000-pixel page leaves about 150 on each side, less the margins.
    column->setMaximumWidth(kAccountPageWidth);
    auto* items = new QVBoxLayout(column);
    items->addWidget(m_spinner, 0, Qt::AlignHCenter);
    items->addWidget(m_error);
    items->addWidget(m_card);
    items->addStretch();
    auto* page = new QWidget;
    auto* centred = new QHBoxLayout(page);
    centred->addStretch();
    centred->addWidget(column, 1);
    centred->addStretch();
    auto* scroll = new QScrollArea(this);
    // Lets the page follow the width of the scroll area; otherwise it would keep its own size and
    // the centring would have no effect.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(page);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    // Both calls come last, because they write to the labels, and `watchProfile` can reach
    // `present` before the constructor returns.
    retranslate();
    watchProfile();
}

AccountScreen::~AccountScreen() = default;

void AccountScreen::watchProfile() {
    // Without a user the page stays on the spinner, and the empty subscription drops any earlier
    // one.
    if (!m_userId) {
        // Nobody is signed in: there is no profile to show.
        m_profile = {};
        present(toolkit::state::AsyncValue<UserProfile>::loading());
        return;
    }
    const auto provider = userProfileProvider(*m_userId);
    // `exists` is asked first so that reading does not create the provider just to look for an
    // error. Only a failed result is discarded; a load in progress or a loaded profile is reused.
    if (m_container.exists(provider) && m_container.read(provider).hasError()) {
        m_container.invalidate(provider);
    }
    // Assigning the new subscription replaces the previous one, so a retry does not leave two
    // listeners. The final true asks for the current state at once, not just for later changes.
    m_profile = m_container.listen(
        provider,
        [this](const toolkit::state::AsyncValue<UserProfile>& profile) { present(profile); }, true);
}

void AccountScreen::present(const toolkit::state::AsyncValue<UserProfile>& profile) {
    m_failed = profile.hasError();
    m_failure = profile.errorText();
    m_spinner->setVisible(profile.isLoading());
    m_error->setVisible(m_failed);
    m_card->setVisible(profile.hasValue());
    if (const UserProfile* loaded = profile.valueOrNull()) {
        m_email->setText(loaded->email);
    } else {
        // Clears the address while loading or after a failure, so a hidden card does not keep an
        // old one.
        m_email->clear();
    }
    retranslate();
}

void AccountScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. They do not count as opening the page, so they start no retry.
    if (m_failed && !event->spontaneous()) {
        watchProfile();
    }
}

void AccountScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Qt sends this event when a translator is installed or removed; the texts are set by hand and
    // have to be rebuilt.
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

void AccountScreen::retranslate() {
    m_emailLabel->setText(
        L10n::pickFor(this, QStringLiteral("Login Email"), QStringLiteral("登录邮箱")));
    // Only the prefix is translated; the failure text is appended as the provider gave it. Without
    // a failure the label is emptied.
    m_error->setText(m_failed
                         ? L10n::pickFor(this, QStringLiteral("Failed to load user information: "),
                                         QStringLiteral("加载用户信息失败: ")) +
                               m_failure
                         : QString());
}
