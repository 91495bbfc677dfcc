/*
 * Runs the sign-in screen: e-mail and Google sign-in, recovery of a deleted account, and links to
 * web pages. Button handlers check m_isLoading and start detached coroutines, which wait for a
 * service and then write the result back through setLoading() and setErrorMessage(). Both end in
 * refresh(), which derives what is visible and enabled from the flags. Each coroutine keeps a
 * QPointer to the screen and checks it after waiting, because the screen may be destroyed in the
 * meantime.
 */
#include "app/screens/LoginScreen.h"

#include "app/config/UrlLauncherException.h"
#include "app/core/DetachedTask.h"
#include "app/design_system/ButtonVariant.h"
#include "app/design_system/IconFont.h"
#include "app/design_system/OrvantaTokens.h"
#include "app/gen_l10n/AppLocalizations.h"
#include "app/gen_l10n/L10n.h"
#include "app/providers/AccountServiceProvider.h"
#include "app/providers/AuthProviders.h"
#include "app/providers/DeletionNoticeProviders.h"
#include "app/providers/UrlLauncherServiceProvider.h"
#include "app/screens/AccountRecoveryDialog.h"
#include "app/screens/DeletionNoticeArea.h"
#include "app/screens/DeletionRecovery.h"
#include "app/screens/ErrorText.h"
#include "app/screens/LoginEmailForm.h"
#include "app/screens/LoginLinkLine.h"
#include "app/widgets/ProgressSpinner.h"
#include "app/widgets/SnackBar.h"
#include "toolkit/state/ProviderContainer.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcLoginScreen, "orvanta.app.LoginScreen")

namespace {

constexpr int kColumnWidth = 320;
constexpr IconGlyph kSpeechBubble{0xF075, IconStyle::solid};
constexpr IconGlyph kEnvelope{0xF0E0, IconStyle::solid};
constexpr IconGlyph kGoogle{0xF1A0, IconStyle::brands};

// Paints the tile once into a pixmap: a rounded square in the accent colour with a white glyph on
// it. The glyph is 32 pixels wide in a tile of 64, so an offset of (64 - 32) / 2 = 16 centres it.
QLabel* loginTile(QWidget* parent) {
    constexpr int size = 64;
    QPixmap tile(size, size);
    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(OrvantaTokens::of(parent).accent);
    painter.drawRoundedRect(QRectF(0, 0, size, size), 14, 14);
    painter.drawPixmap(16, 16, IconFont::pixmap(kSpeechBubble, 32, Qt::white));
    // Ends painting before the pixmap is handed on; a pixmap should not be copied while a painter
    // is active on it.
    painter.end();
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("login-tile"));
    label->setPixmap(tile);
    return label;
}

// Shared by the title, the subtitle and the error line. They are plain text, so an error message
// that contains markup is shown literally.
QLabel* loginTextLine(QWidget* parent, const QString& name, int pixelSize, bool bold) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    if (bold) {
        font.setWeight(QFont::Bold);
    }
    label->setFont(font);
    return label;
}

} // namespace

LoginScreen::LoginScreen(toolkit::state::ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("login-screen"));
    // Created without a parent; page becomes its parent once the layouts below are joined.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("login-column"));
    content->setMaximumWidth(kColumnWidth);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(0, 24, 0, 24);
    // No general spacing: the gaps are added one by one below, so each pair of neighbours can have
    // its own distance.
    m_column->setSpacing(0);

    m_title = loginTextLine(content, QStringLiteral("login-title"), 24, true);
    m_subtitle = loginTextLine(content, QStringLiteral("login-subtitle"), 14, false);
    m_googleButton = new QPushButton(content);
    m_googleButton->setObjectName(QStringLiteral("login-with-google"));
    m_googleButton->setIcon(IconFont::icon(kGoogle, 16, QColor::fromRgba(0xFF4285F4)));
    setButtonVariant(m_googleButton, ButtonVariant::outlined);
    m_googleButton->setMinimumHeight(40);
    m_emailButton = new QPushButton(content);
    m_emailButton->setObjectName(QStringLiteral("login-with-email"));
    m_emailButton->setIcon(IconFont::icon(kEnvelope, 16, OrvantaTokens::of(this).textPrimary));
    setButtonVariant(m_emailButton, ButtonVariant::outlined);
    m_emailButton->setMinimumHeight(40);
    m_spinner = new ProgressSpinner(true, content);
    m_cancelButton = new QPushButton(content);
    m_cancelButton->setObjectName(QStringLiteral("login-cancel-google"));
    m_cancelButton->setIcon(IconFont::icon(AppIcons::xmark, 14, OrvantaTokens::of(this).link));
    setButtonVariant(m_cancelButton, ButtonVariant::text);
    m_form = new LoginEmailForm(content);
    m_error = loginTextLine(content, QStringLiteral("login-error"), 13, false);
    QPalette errorPalette = m_error->palette();
    errorPalette.setColor(QPalette::WindowText, OrvantaTokens::of(this).danger);
    m_error->setPalette(errorPalette);
    m_registerLine = new LoginLinkLine(QStringLiteral("login-register-link"), content);
    m_recoverButton = new QPushButton(content);
    m_recoverButton->setObjectName(QStringLiteral("login-recover-account"));
    setButtonVariant(m_recoverButton, ButtonVariant::text);
    m_legalLine = new LoginLinkLine(QStringLiteral("login-legal-links"), content);

    // The area subscribes to its provider by itself and hides when it has nothing to show, so the
    // screen keeps no pointer to it.
    m_column->addWidget(new DeletionNoticeArea(container, content));
    m_column->addWidget(loginTile(content), 0, Qt::AlignHCenter);
    m_column->addSpacing(24);
    m_column->addWidget(m_title);
    m_column->addSpacing(8);
    m_column->addWidget(m_subtitle);
    m_column->addSpacing(32);
    m_column->addWidget(m_googleButton);
    m_column->addSpacing(12);
    m_column->addWidget(m_emailButton);
    m_column->addWidget(m_spinner, 0, Qt::AlignHCenter);
    m_column->addWidget(m_cancelButton, 0, Qt::AlignHCenter);
    m_column->addWidget(m_form);
    m_column->addSpacing(12);
    m_column->addWidget(m_error);
    m_column->addSpacing(16);
    m_column->addWidget(m_registerLine);
    m_column->addSpacing(8);
    m_column->addWidget(m_recoverButton, 0, Qt::AlignHCenter);
    m_column->addSpacing(16);
    m_column->addWidget(m_legalLine);

    // The column is centred both ways and scrolls when the window is too small for it.
    auto* page = new QWidget;
    auto* rows = new QVBoxLayout(page);
    rows->addStretch();
    auto* centred = new QHBoxLayout;
    centred->addStretch();
    // With a stretch of 1 against the spacers' 0, the column takes width first, up to its maximum
    // of 320, and the spacers share what is left. In a row of 500 pixels, margins aside, that
    // leaves 90 on each side.
    centred->addWidget(content, 1);
    centred->addStretch();
    rows->addLayout(centred);
    rows->addStretch();
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("login-scroll"));
    // Lets the page grow to the size of the viewport; without it the page would keep its own size
    // and the stretches would have nothing to centre in.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(page);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    // Keyboard users start at the e-mail sign-in.
    m_emailButton->setFocus(Qt::OtherFocusReason);
    connect(m_emailButton, &QPushButton::clicked, this, &LoginScreen::login);
    connect(m_googleButton, &QPushButton::clicked, this, &LoginScreen::loginWithGoogle);
    connect(m_cancelButton, &QPushButton::clicked, this, &LoginScreen::cancelGoogleLogin);
    // The form's submission and the e-mail button share one handler, which tells them apart by
    // whether the form is already open.
    connect(m_form, &LoginEmailForm::submitted, this, &LoginScreen::login);
    connect(m_recoverButton, &QPushButton::clicked, this, &LoginScreen::recoverDeletion);
    const auto openLink = [this](const QString& target) {
        // The targets are the keys that retranslate() puts into the runs. A key other than "terms"
        // or "privacy" opens the registration page, so a new link needs its own branch here.
        const Page page = target == QLatin1String("terms")     ? Page::terms
                          : target == QLatin1String("privacy") ? Page::privacy
                                                               : Page::registration;
        runDetached(openPage(page), QStringLiteral("Opening a web page"));
    };
    connect(m_registerLine, &QLabel::linkActivated, this, openLink);
    connect(m_legalLine, &QLabel::linkActivated, this, openLink);

    // The buttons and lines have no texts yet, and the widgets have not been shown or hidden to
    // match the flags; these two calls bring both to their starting state.
    retranslate();
    refresh();
}

LoginScreen::~LoginScreen() = default;

void LoginScreen::login() {
    // The first press only opens the form and moves the focus into it. Later calls come from the
    // form, since refresh() hides the e-mail button.
    if (!m_showEmailForm) {
        m_showEmailForm = true;
        refresh();
        m_form->focusEmail();
        return;
    }
    // The loading check comes first, so a submission during a running sign-in does not touch the
    // field messages either.
    if (m_isLoading || !m_form->validate()) {
        return;
    }
    // Saved as typed: a recovery after a refused sign-in starts with this address.
    m_email = m_form->email();
    // Taking the password empties its field, so after a refused sign-in it has to be typed again
    // while the address stays.
    runDetached(signInWithEmail(m_email, m_form->takePassword()), QStringLiteral("E-mail sign-in"));
}

// Both strings are taken by value: they then live in the coroutine's frame, whereas references
// could dangle once login() has returned.
QCoro::Task<void> LoginScreen::signInWithEmail(QString email, QString password) {
    QPointer<LoginScreen> self(this);
    setLoading(true);
    setErrorMessage({});
    // Held as a shared pointer so that the notifier stays alive while the coroutine is suspended.
    std::shared_ptr<AuthStateNotifier> notifier =
        m_container.notifierPtr(authStateNotifierProvider);
    bool signedIn = false;
    std::exception_ptr failure;
    try {
        signedIn = co_await notifier->login(email, std::move(password));
    } catch (...) {
        // Kept for later, so that success, refusal and failure all pass the same check for a
        // destroyed screen before any member is used.
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    showSignInOutcome(
        signedIn, failure,
        {QStringLiteral("An error occurred: "), QStringLiteral("发生错误: "),
         QStringLiteral("Login failed, please check your credentials or network connection."),
         QStringLiteral("登录失败，请检查您的凭据或网络连接。")});
    setLoading(false);
}

void LoginScreen::showSignInOutcome(bool signedIn, const std::exception_ptr& failure,
                                    const SignInTexts& texts) {
    // The exception is tested first because signedIn is also false after a throw; the other order
    // would show the refusal text and lose the reason. A successful sign-in shows nothing here.
    if (failure) {
        setErrorMessage(L10n::pickFor(this, texts.errorEn, texts.errorZh) + errorTextForm(failure));
    } else if (!signedIn) {
        setErrorMessage(L10n::pickFor(this, texts.failedEn, texts.failedZh));
    }
}

void LoginScreen::loginWithGoogle() {
    if (!m_isLoading) {
        runDetached(signInWithGoogle(), QStringLiteral("Google sign-in"));
    }
}

void LoginScreen::cancelGoogleLogin() {
    // Changes no flags. The waiting signInWithGoogle() resets them when its own await ends, so the
    // Cancel button stays visible until then.
    runDetached(m_container.notifier(authStateNotifierProvider).cancelGoogleLogin(),
                QStringLiteral("Cancelling Google sign-in"));
}

QCoro::Task<void> LoginScreen::signInWithGoogle() {
    QPointer<LoginScreen> self(this);
    // Set before setLoading(), whose refresh() reads it to show the Cancel button.
    m_googleSignInPending = true;
    setLoading(true);
    setErrorMessage({});
    std::shared_ptr<AuthStateNotifier> notifier =
        m_container.notifierPtr(authStateNotifierProvider);
    bool signedIn = false;
    std::exception_ptr failure;
    try {
        signedIn = co_await notifier->loginWithGoogle();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    showSignInOutcome(signedIn, failure,
                      {QStringLiteral("Google login error: "),
                       QStringLiteral("Google登录发生错误: "),
                       QStringLiteral("Google login failed, please try again."),
                       QStringLiteral("Google登录失败，请重试。")});
    // Cleared before setLoading(false) for the same reason: the refresh in that call hides the
    // Cancel button.
    m_googleSignInPending = false;
    setLoading(false);
}

void LoginScreen::recoverDeletion() {
    if (!m_isLoading) {
        runDetached(runRecovery(), QStringLiteral("Account recovery"));
    }
}

QCoro::Task<void> LoginScreen::runRecovery() {
    QPointer<LoginScreen> self(this);
    const std::optional<AccountRecoveryDialog::Answer> answer =
        co_await AccountRecoveryDialog::ask(this, m_email);
    // Loading has not started yet, so closing the dialog without an answer leaves the screen,
    // including an earlier error message, as it was.
    if (!answer || !self) {
        co_return;
    }
    setLoading(true);
    setErrorMessage({});
    const auto pick = [this](const char* en, const char* zh) {
        return L10n::pickForLocaleOf(this, QString::fromUtf8(en), QString::fromUtf8(zh));
    };
    // Empty after a throw. This keeps a failed call apart from a refusal and from a cancelled run,
    // each of which is handled differently below.
    std::optional<DeletionRecovery::Outcome> outcome;
    try {
        outcome = co_await DeletionRecovery::run(m_container.read(accountServiceProvider), *answer,
                                                 QPointer<QWidget>(this));
    } catch (...) {
        // One fixed text whatever failed: the service's reasons are not for this screen.
        DeletionRecovery::logFailure(std::current_exception());
    }
    if (!self) {
        co_return;
    }
    // A cancelled outcome matches none of the branches: no message appears, and only the loading
    // state ends.
    if (!outcome) {
        setErrorMessage(pick("Recovery failed. Use the Mac that requested deletion and check your "
                             "credentials.",
                             "恢复失败。请确认这是申请删除时使用的 Mac，并检查凭据。"));
    } else if (*outcome == DeletionRecovery::Outcome::refused) {
        setErrorMessage(pick("Account recovery failed. Check your credentials and recovery period.",
                             "未能恢复账号，请检查凭据和恢复期。"));
    } else if (*outcome == DeletionRecovery::Outcome::recovered) {
        m_email = answer->email;
        // Takes effect on screen with the refresh() inside setLoading(false) at the end.
        m_showEmailForm = true;
        SnackBar::show(this, pick("Account restored. Sign in again.", "账号已恢复，请重新登录。"));
        // The account's deletion state has changed, so the provider is made to check again and the
        // notice area can replace its card.
        m_container.invalidate(deletionNoticeLifecycleProvider);
    }
    setLoading(false);
}

// Opening a page does not use the loading state, so links keep working during a sign-in. Success
// shows nothing; a failure appears in a snack bar and leaves the error line alone.
QCoro::Task<void> LoginScreen::openPage(Page page) {
    QPointer<LoginScreen> self(this);
    const std::shared_ptr<UrlLauncherService> launcher =
        m_container.read(urlLauncherServiceProvider);
    QString prefix;
    std::exception_ptr failure;
    try {
        switch (page) {
        case Page::registration:
            // Each prefix is set before its await, so that it is already in place if the launch
            // throws.
            prefix = QStringLiteral("无法打开注册页面: ");
            co_await launcher->launchRegisterPage();
            break;
        case Page::terms:
            prefix = QStringLiteral("无法打开服务条款页面: ");
            co_await launcher->launchTermsOfService();
            break;
        case Page::privacy:
            prefix = QStringLiteral("无法打开隐私政策页面: ");
            co_await launcher->launchPrivacyPolicy();
            break;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The screen is needed to carry the snack bar, so a failure that arrives after it has gone is
    // dropped.
    if (failure && self) {
        SnackBar::show(this, prefix + errorTextForm(failure));
    }
}

void LoginScreen::setLoading(bool loading) {
    m_isLoading = loading;
    // The form has its own loading flag for its button and the Return key; setting both here keeps
    // them in step.
    m_form->setLoading(loading);
    refresh();
}

void LoginScreen::setErrorMessage(const QString& message) {
    // An empty message clears the line, as each new attempt does at its start, and is not worth a
    // log entry.
    if (!message.isEmpty()) {
        qCInfo(lcLoginScreen).noquote() << QStringLiteral("showing \"%1\"").arg(message);
    }
    m_errorMessage = message;
    refresh();
}

// Derives the widgets' state from the flags and the error text alone, so it can be called at any
// time and as often as needed. Code that changes one of these members has to reach this call for
// the change to show.
void LoginScreen::refresh() {
    m_googleButton->setEnabled(!m_isLoading);
    m_emailButton->setVisible(!m_showEmailForm);
    m_cancelButton->setVisible(m_googleSignInPending);
    // With the form open, its own button shows the progress. This spinner covers the case without
    // the form, such as a Google sign-in started from the first view.
    m_spinner->setVisible(m_isLoading && !m_showEmailForm);
    m_form->setVisible(m_showEmailForm);
    m_error->setText(m_errorMessage);
    m_error->setVisible(!m_errorMessage.isEmpty());
    m_recoverButton->setEnabled(!m_isLoading);
}

void LoginScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

// Sets the fixed texts again in the current language. It runs once from the constructor and then
// on each language change.
void LoginScreen::retranslate() {
    const auto pick = [this](const char* en, const char* zh) {
        return L10n::pickFor(this, QString::fromUtf8(en), QString::fromUtf8(zh));
    };
    // In English the gap gives "Don't have an account? Register"; without it the two runs would
    // touch.
    const bool chinese = L10n::isChinese(AppLocalizations::of(this));
    // The Chinese runs need no space between them.
    const QString gap = chinese ? QString() : QStringLiteral(" ");
    m_title->setText(pick("Welcome to Orvanta", "欢迎使用同声传译"));
    m_subtitle->setText(pick("Please login to use all features", "请登录以使用所有功能"));
    m_googleButton->setText(pick("Sign in with Google", "使用Google账号登录"));
    m_emailButton->setText(pick("Sign in with Email", "使用邮箱登录"));
    m_cancelButton->setText(pick("Cancel", "取消"));
    m_registerLine->setRuns({{pick("Don't have an account?", "还没有账号？"), {}},
                             {pick("Register", "注册"), QStringLiteral("register")}},
                            gap);
    m_recoverButton->setText(L10n::pickForLocaleOf(
        this, QStringLiteral("Recover a deactivated account"), QStringLiteral("恢复待删除账号")));
    // Runs with an empty target stay plain text. The other targets are keys for the link handler
    // in the constructor and must not be translated.
    m_legalLine->setRuns({{pick("By logging in, you agree to our", "登录即表示您同意我们的"), {}},
                          {pick("Terms of Service", "服务条款"), QStringLiteral("terms")},
                          {pick("and", "和"), {}},
                          {pick("Privacy Policy", "隐私政策"), QStringLiteral("privacy")}},
                         gap);
}
