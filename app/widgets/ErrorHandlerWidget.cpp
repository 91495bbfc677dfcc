/*
 * Turns an error text into a category, the category into localized texts, colours and actions, and
 * those into a box of child widgets. The text and the handlers are fixed at construction, while
 * the box is built again when the locale has changed, which is checked on language changes, parent
 * changes and each show. Clicks reach the handlers through queued connections, so a handler runs
 * after the button has finished its own click handling.
 */
#include "app/widgets/ErrorHandlerWidget.h"

#include "app/design_system/AppColors.h"
#include "app/design_system/CssColour.h"
#include "app/design_system/OrvantaTokens.h"
#include "app/gen_l10n/AppLocalizations.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Written as alpha, red, green, blue. These are fixed and do not follow the theme, in line with
// the white-based background of the box.
const QColor kAmber = QColor::fromRgba(0xFF8A5900);
const QColor kRed = QColor::fromRgba(0xFFB4232E);
const QColor kText = QColor::fromRgba(0xFF202733);

bool containsAny(const QString& text, std::initializer_list<const char16_t*> keywords) {
    for (const char16_t* keyword : keywords) {
        if (text.contains(QString::fromUtf16(keyword), Qt::CaseSensitive)) {
            return true;
        }
    }
    return false;
}

QColor withAlpha(QColor colour, float alpha) {
    colour.setAlphaF(alpha);
    return colour;
}

} // namespace

ErrorCategory ErrorHandlerWidget::classify(const QString& error) {
    // The order of these checks decides texts that fit several kinds: "auth server error 500" is
    // an authentication error, because "auth" is looked for before "server" and "500".
    if (containsAny(error, {u"网络", u"network", u"connection"})) {
        return ErrorCategory::network;
    }
    if (containsAny(error, {u"认证", u"登录", u"auth"})) {
        return ErrorCategory::authentication;
    }
    if (containsAny(error, {u"文本", u"长度", u"字符"})) {
        return ErrorCategory::textRequirements;
    }
    if (containsAny(error, {u"服务器", u"server", u"500"})) {
        return ErrorCategory::service;
    }
    return ErrorCategory::other;
}

ErrorInfo ErrorHandlerWidget::parseError(const QString& error, const AppLocalizations& t,
                                         const std::function<void()>& onRetry,
                                         const std::function<void()>& onReLogin) {
    ErrorInfo info;
    info.category = classify(error);
    info.textColor = kText;
    const auto show = [&info](const QString& title, const QString& message, IconGlyph icon,
                              const QColor& colour) {
        info.title = title;
        info.message = message;
        info.icon = icon;
        info.iconColor = colour;
    };
    const auto offer = [&info](const QString& label, IconGlyph icon,
                               const std::function<void()>& handler) {
        // An empty handler adds no button here. The re-login action is appended without this test
        // and so appears even when its handler is empty.
        if (handler) {
            info.actions.append(ErrorAction{label, icon, handler, true});
        }
    };
    switch (info.category) {
    case ErrorCategory::network:
        show(t.errorNetworkTitle, t.errorNetworkMessage, AppIcons::wifi, kAmber);
        offer(t.actionRetry, AppIcons::rotateRight, onRetry);
        break;
    case ErrorCategory::authentication:
        show(t.errorAuthenticationTitle, t.errorAuthenticationMessage, AppIcons::userLock, kRed);
        info.actions.append(ErrorAction{t.actionReLogin, AppIcons::signIn, onReLogin, true});
        break;
    case ErrorCategory::textRequirements:
        // This kind offers no action, so a retry handler passed in is not used.
        show(t.errorTextRequirementsTitle, t.errorTextRequirementsMessage,
             AppIcons::triangleExclamation, kAmber);
        break;
    case ErrorCategory::service:
        show(t.errorServiceTitle, t.errorServiceMessage, AppIcons::server, kRed);
        offer(t.actionTryLater, AppIcons::clock, onRetry);
        break;
    case ErrorCategory::other:
        show(t.errorUnknownTitle, t.errorUnknownMessage, AppIcons::circleExclamation, kRed);
        offer(t.actionRetry, AppIcons::rotateRight, onRetry);
        break;
    }
    // Both colours derive from the icon colour, so this must come after the switch has set it. The
    // 0.1 is used again in rebuild() as the strength of the tint.
    info.backgroundColor = withAlpha(info.iconColor, 0.1f);
    info.borderColor = withAlpha(info.iconColor, 0.3f);
    return info;
}

QPushButton* ErrorHandlerWidget::buildActionButton(const ErrorAction& action, QWidget* parent) {
    auto* button = new QPushButton(action.label, parent);
    button->setIcon(IconFont::icon(action.icon, 16, Qt::white));
    button->setIconSize(QSize(16, 16));
    button->setFixedHeight(36);
    button->setCursor(Qt::PointingHandCursor);
    // The hover and pressed shades follow from the primary colour: darker(110) divides its HSV
    // value by 1.1, darker(120) by 1.2.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                       "border-radius: 8px; padding: 0 16px; }"
                       "QPushButton:hover { background: %2; }"
                       "QPushButton:pressed { background: %3; }")
            .arg(cssColour(AppColors::primary()), cssColour(AppColors::primary().darker(110)),
                 cssColour(AppColors::primary().darker(120))));
    // The handler is captured by value, so the button does not depend on the action it was built
    // from. With the button as context, a queued call still waiting when the button is deleted is
    // dropped.
    if (action.onPressed) {
        // Queued: the handler may remove the error box, and with it this button.
        QObject::connect(
            button, &QPushButton::clicked, button, [handler = action.onPressed] { handler(); },
            Qt::QueuedConnection);
    }
    return button;
}

ErrorHandlerWidget::ErrorHandlerWidget(QString error, Handlers handlers, QWidget* parent)
    : QWidget(parent)
    , m_error(std::move(error))
    , m_handlers(std::move(handlers)) {
    // The layout must exist before rebuild(), which adds the box to it. Its bottom margin leaves 8
    // pixels below the box.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 8);
    rebuild();
}

void ErrorHandlerWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Either event makes rebuild() look up the table again; if the locale name is the same, the
    // existing box stays.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange) {
        rebuild();
    }
}

void ErrorHandlerWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The table is looked up once more on each show, which costs little when the locale has not
    // changed.
    rebuild();
}

void ErrorHandlerWidget::rebuild() {
    const AppLocalizations& table = *AppLocalizations::of(this);
    // The error text and handlers never change after construction, so the locale name alone tells
    // whether the box is up to date.
    if (m_box && m_builtFor == table.localeName()) {
        return;
    }
    m_builtFor = table.localeName();
    m_info = parseError(m_error, table, m_handlers.onRetry, m_handlers.onReLogin);

    // Deleting the old box also deletes its labels and buttons and takes it out of the layout. On
    // the first build the pointer is null and this does nothing.
    delete m_box;
    auto* box = new QFrame(this);
    m_box = box;
    box->setObjectName(QStringLiteral("error-handler-box"));
    // The box's tint is laid over white in every theme: its text colour is a dark one, which a
    // tint over the dark theme's background would leave unreadable.
    QColor tint = m_info.backgroundColor;
    // The tint is made opaque because its alpha, about 0.1, serves as the weight of the blend with
    // white instead.
    tint.setAlpha(255);
    const QColor shown =
        OrvantaTokens::lerpColor(QColor(Qt::white), tint, m_info.backgroundColor.alphaF());
    box->setStyleSheet(QStringLiteral("#error-handler-box { background: %1; border: 1px solid %2; "
                                      "border-radius: 8px; }")
                           .arg(cssColour(shown), cssColour(m_info.borderColor)));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setSpacing(0);
    auto* icon = new QLabel(box);
    icon->setPixmap(IconFont::pixmap(m_info.icon, 20, m_info.iconColor, devicePixelRatioF()));
    header->addWidget(icon);
    header->addSpacing(8);
    auto* title = new QLabel(box);
    title->setObjectName(QStringLiteral("error-handler-title"));
    title->setTextFormat(Qt::PlainText);
    title->setText(m_info.title);
    title->setWordWrap(true);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(cssColour(m_info.textColor)));
    // The stretch gives the title all the spare width, which keeps the close button at the right
    // edge.
    header->addWidget(title, 1);
    auto* close = new QToolButton(box);
    close->setObjectName(QStringLiteral("error-handler-close"));
    close->setIcon(IconFont::icon(AppIcons::xmark, 18, m_info.iconColor));
    close->setIconSize(QSize(18, 18));
    close->setMinimumSize(32, 32);
    close->setAutoRaise(true);
    close->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    // Queued: the handler may remove the error box, and with it this button.
    connect(
        close, &QToolButton::clicked, this,
        [this] {
            // A copy: the handler may delete this box, and its handlers with it.
            if (const auto handler = m_handlers.onDismiss) {
                handler();
            } else {
                // The widget is only hidden, not deleted, so showing it again brings back the same
                // error.
                hide();
            }
        },
        Qt::QueuedConnection);
    header->addWidget(close);
    column->addLayout(header);

    if (!m_info.message.isEmpty()) {
        column->addSpacing(8);
        auto* message = new QLabel(box);
        message->setObjectName(QStringLiteral("error-handler-message"));
        message->setTextFormat(Qt::PlainText);
        message->setText(m_info.message);
        message->setWordWrap(true);
        message->setStyleSheet(QStringLiteral("color: %1;").arg(cssColour(m_info.textColor)));
        column->addWidget(message);
    }

    // The list is empty for text requirement errors, and for network, service and other errors
    // without a retry handler; the gap above the row is then left out too.
    if (!m_info.actions.isEmpty()) {
        column->addSpacing(12);
        auto* row = new QHBoxLayout();
        row->setSpacing(0);
        for (const ErrorAction& action : m_info.actions) {
            row->addWidget(buildActionButton(action, box));
            row->addSpacing(8);
        }
        // The stretch takes up the rest of the row, so the buttons stay together on the left.
        row->addStretch(1);
        column->addLayout(row);
    }

    // The cast holds because the constructor installs a QVBoxLayout. With the old box deleted
    // above, the new one is its only item.
    static_cast<QVBoxLayout*>(layout())->addWidget(box);
}
