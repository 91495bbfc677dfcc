/*
 * Shows an opt-in switch for launch and update diagnostics and writes the user's decision to the
 * launch journal. A click does not move the switch by itself: it starts change(), which asks for
 * consent when turning on, stores the decision, invalidates the provider that reports it and lets
 * showStored() read it back. The switch therefore displays what the provider says, also after a
 * failed write. m_busy blocks a second change while one is being stored. Since the consent
 * question suspends the coroutine, the widget may be gone when it resumes, and change() guards
 * against that.
 */
#include "app/screens/settings/DirectDiagnosticsSetting.h"

#include "app/core/DetachedTask.h"
#include "app/gen_l10n/L10n.h"
#include "app/providers/AuthProviders.h"
#include "app/providers/LaunchJournalProviders.h"
#include "app/screens/settings/SettingsItem.h"
#include "app/screens/settings/SettingsSwitch.h"
#include "app/widgets/ModalOverlay.h"
#include "app/widgets/SnackBar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The canonical language code must be exactly "zh".
QString pickDiagnosticsText(const QObject* context, const char* en, const char* zh) {
    // The comparison is by language only, so zh_CN and zh_TW both get the Chinese text, and every
    // other language gets the English one.
    const QLocale locale = L10n::localeFor(context);
    return locale.language() == QLocale::Chinese ? QString::fromUtf8(zh) : QString::fromUtf8(en);
}

// Plain text keeps Qt from guessing that a string is rich text, and word wrap lets the long
// consent text fit the card.
QLabel* settingLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

DirectDiagnosticsSetting::DirectDiagnosticsSetting(toolkit::state::ProviderContainer& container,
                                                   QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("direct-diagnostics-setting"));
    // A switch row like the card's other rows; its switch is "direct-diagnostics-switch".
    m_row = new SettingsItem(SettingsItem::Kind::toggle, QStringLiteral("direct-diagnostics"),
                             std::nullopt, std::nullopt, this);
    m_switch = m_row->toggle();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_row);
    retranslate();
    showStored();
    // With the switch off, a click arrives with checked = true; the switch is put back to off and
    // change(true) starts. It turns on only when showStored() finds the setting enabled, so
    // declining the consent leaves it as it was.
    connect(m_switch, &SettingsSwitch::clicked, this, [this](bool checked) {
        // The switch follows the stored state, not the click.
        m_switch->setChecked(!checked);
        runDetached(change(checked), QStringLiteral("Diagnostics consent"));
    });
}

QString DirectDiagnosticsSetting::text(const char* en, const char* zh) const {
    return pickDiagnosticsText(this, en, zh);
}

// Only the texts depend on the language; the switch state needs no new read here.
void DirectDiagnosticsSetting::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

void DirectDiagnosticsSetting::retranslate() {
    m_row->setTexts(
        text("Launch and update diagnostics (optional)", "启动与升级诊断（可选）"),
        text("Off by default. When enabled, share versions, builds and successful-launch times "
             "after sign-in. No audio, transcript, email or device identifiers. Turning off stops "
             "sending and clears unsent records.",
             "默认关闭。开启后，在登录后发送版本、构建号与成功启动时间。不含音频、字幕、邮箱或设"
             "备标识。关闭即停止并清除本机待发记录。"));
}

// Sets both the position and the availability of the switch, so m_busy must be up to date before
// the call. A provider that throws counts as off: the row never claims a consent it could not
// read.
void DirectDiagnosticsSetting::showStored() {
    bool enabled = false;
    try {
        enabled = m_container.read(directDiagnosticsEnabledProvider);
    } catch (...) {
    }
    m_switch->setChecked(enabled);
    m_switch->setEnabled(!m_busy);
}

// Builds the overlay on the window of the context widget and waits for its result. The context is
// used only before the wait, so it may be destroyed while the question is open.
QCoro::Task<bool> DirectDiagnosticsSetting::askConsent(QWidget* context) {
    auto* route = new ModalOverlay(context->window(), true, 480);
    route->setObjectName(QStringLiteral("direct-diagnostics-consent"));
    auto* title = settingLabel(pickDiagnosticsText(context, "Allow launch and update diagnostics?",
                                                   "允许启动与升级诊断？"),
                               route->card());
    title->setStyleSheet(QStringLiteral("font-weight: 600;"));
    route->content()->addWidget(title);
    route->content()->addWidget(settingLabel(
        pickDiagnosticsText(
            context,
            "Send platform, Direct channel, versions/builds, times and short-lived random "
            "deduplication keys only to Orvanta. Only observations after permission are sent. "
            "Your existing session authenticates requests; diagnostic tables store no account "
            "link and provide no cross-app tracking. Aggregates are retained for up to 90 days; "
            "deduplication keys cover the final allowed retry. This is separate from audio and "
            "AI consent. You can turn it off here; accepted anonymous counts cannot be removed "
            "by person.",
            "仅向 Orvanta 发送平台、Direct 渠道、版本与构建号、发生时间和短期去重随机键。只记录"
            "授权后的观察；沿用登录会话校验，诊断表不保存账号关联，不做跨应用跟踪。聚合保留最多 "
            "90 天；去重键保留至最后合法重试后。此授权独立于音频和 AI 总结同意。可随时在这里关闭；"
            "已接收的匿名聚合无法按个人移除。"),
        route->card()));
    auto* actions = new QHBoxLayout();
    actions->addStretch();
    auto* keepOff =
        new QPushButton(pickDiagnosticsText(context, "Keep off", "暂不开启"), route->card());
    keepOff->setObjectName(QStringLiteral("direct-diagnostics-keep-off"));
    keepOff->setFlat(true);
    auto* allow = new QPushButton(pickDiagnosticsText(context, "Allow diagnostics", "允许诊断"),
                                  route->card());
    allow->setObjectName(QStringLiteral("direct-diagnostics-allow"));
    // The route is the context object of both connections, so they end with it. The result numbers
    // matter: 1 stands for consent and 0 for refusal.
    QObject::connect(keepOff, &QPushButton::clicked, route, [route] { route->finish(0); });
    QObject::connect(allow, &QPushButton::clicked, route, [route] { route->finish(1); });
    actions->addWidget(keepOff);
    actions->addWidget(allow);
    route->content()->addLayout(actions);
    route->open();
    // Only an exact 1 counts as consent; any other way of closing the overlay gives false.
    co_return co_await route->closed() == 1;
}

// Runs in two parts: an optional wait for consent, then a store step without any further wait.
// Turning off skips the question and goes straight to the journal.
QCoro::Task<void> DirectDiagnosticsSetting::change(bool enable) {
    // Tells after the wait whether the widget still exists; no member may be touched before it has
    // been checked.
    QPointer<DirectDiagnosticsSetting> self(this);
    if (m_busy) {
        co_return;
    }
    if (enable) {
        const bool allowed = co_await askConsent(this);
        if (!self || !allowed) {
            co_return;
        }
    }
    // Set only after the consent was given, so a declined question needs no clean-up here.
    m_busy = true;
    m_switch->setEnabled(false);
    // Kept as a local pointer so that the store step reaches the container without going through
    // the widget.
    toolkit::state::ProviderContainer* container = &m_container;
    try {
        const auto journal = container->read(directLaunchJournalProvider);
        if (!journal) {
            // A missing journal takes the same path as a failed write: the user gets the message
            // and the switch returns to the stored state.
            throw std::runtime_error("No launch journal");
        }
        journal->setConsent(enable);
        // Without this the provider could go on giving the value from before the change, and
        // showStored() would put the switch back to it.
        container->invalidate(directDiagnosticsEnabledProvider);
        // Records are sent at once only for a signed-in user who has just turned diagnostics on.
        // The flush is detached, so the row becomes usable again without waiting for it.
        if (enable && container->read(authStatusProvider) == AuthStatus::authenticated) {
            runDetached(journal->flush(), QStringLiteral("Launch journal flush"));
        }
    } catch (...) {
        // A write that threw may still have changed something, so the value is read anew instead
        // of assuming the old one.
        container->invalidate(directDiagnosticsEnabledProvider);
        if (self) {
            SnackBar::show(window(),
                           text("Diagnostics settings could not be fully saved. Sending is stopped "
                                "for this session. Restore disk access and turn diagnostics off "
                                "again; the setting after restart is unconfirmed until saving "
                                "succeeds.",
                                "诊断设置未能完整保存。本次会话已停止发送。请恢复磁盘可写后再次关"
                                "闭；保存成功前，不能确认重启后的设置。"),
                           kFailureMessageDuration);
        }
    }
    if (self) {
        // Must come before showStored(), which would otherwise leave the switch disabled.
        m_busy = false;
        showStored();
    }
}
