/*
 * Renders the updater's state as labels and, when asked for, a row of action buttons. A
 * subscription copies each new state into m_state and calls present(), which rewrites every text,
 * visibility and enabled flag from it. Buttons start coroutines on the notifier and change nothing
 * in the panel themselves; their effect comes back through the subscription. A locale change calls
 * present() again with the stored state.
 */
#include "app/widgets/NativeDesktopUpdateSettings.h"

#include "app/core/DetachedTask.h"
#include "app/design_system/ButtonVariant.h"
#include "app/design_system/IconFont.h"
#include "app/design_system/OrvantaTokens.h"
#include "app/gen_l10n/L10n.h"
#include "app/models/NativeUpdateCodes.h"
#include "app/providers/NativeDesktopUpdateProviders.h"
#include "app/widgets/FlowLayout.h"
#include "toolkit/state/ProviderContainer.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <array>

namespace {

constexpr IconGlyph kNativeUpdateCheckIcon{0xF021, IconStyle::solid};

// Points at string literals in UTF-8, hence the fromUtf8 conversions where rows are read.
struct NativeStageText {
    const char* stage;
    const char* en;
    const char* zh;
};

// Searched by exact stage name. A stage without a row falls back to the "not ready" line in
// statusText(), so a new stage needs an entry here. Two stages may share a text, as
// awaitingRelaunch and confirmed do.
constexpr std::array kNativeStageTexts{
    NativeStageText{"checking", "Checking for updates", "正在检查更新"},
    NativeStageText{"noUpdate", "No update found in this check", "本次检查未发现更新"},
    NativeStageText{"available", "An update is available", "发现可用更新"},
    NativeStageText{"downloading", "Downloading update", "正在下载更新"},
    NativeStageText{"verifying", "Verifying update", "正在验证更新"},
    NativeStageText{"ready", "Update verified; awaiting installation confirmation",
                    "更新已验证，等待确认安装"},
    NativeStageText{"waitingForIdle", "End recording and save history, then confirm installation",
                    "请结束录音并保存历史，再确认安装"},
    NativeStageText{"installing", "Installing", "正在安装"},
    NativeStageText{"awaitingRelaunch",
                    "Awaiting relaunch; the new version is not health-confirmed",
                    "等待重新启动；新版本尚未完成健康确认"},
    NativeStageText{"confirmed", "Awaiting relaunch; the new version is not health-confirmed",
                    "等待重新启动；新版本尚未完成健康确认"},
    NativeStageText{"completedNeedsSystemRestart", "The installer requires a system restart",
                    "安装程序要求重启系统"},
    NativeStageText{"failedNeedsSystemRestart",
                    "Installation incomplete; the installer requires a system restart",
                    "安装未完成，安装程序要求重启系统"},
    NativeStageText{"cancelled", "Update cancelled", "更新已取消"},
    NativeStageText{"recoveryRequired", "Update recovery required", "更新需要恢复"},
    NativeStageText{"recovering", "Restoring the previous version", "正在恢复上一版本"},
    NativeStageText{"recoveryFailed", "Recovery incomplete; contact support",
                    "恢复未完成，请联系支持"},
    NativeStageText{"failed", "Update did not complete", "更新未完成"},
    NativeStageText{"storeManaged", "Updates are managed by the App Store", "通过 App Store 更新"},
};

// A state without a status reads as "unconfigured", so callers can compare stage names without
// testing for a missing status.
QString nativeStage(const NativeDesktopUpdateState& state) {
    return state.status ? state.status->stage : QStringLiteral("unconfigured");
}

// Capabilities that have not arrived count as not ready. A failure blocks readiness whether it
// sits on the state itself or on the status inside the capabilities.
bool nativeUpdaterReady(const NativeDesktopUpdateState& state) {
    const auto& caps = state.capabilities;
    return caps && caps->configured && caps->nativeSafetyWired && caps->canInstall &&
           !caps->installPending && !state.failure && !caps->status.failure;
}

// A check while one of these runs would only be answered busy.
bool nativeUpdateUnderWay(const QString& stage) {
    // Stages such as waitingForIdle, failed and cancelled are absent, so they do not disable the
    // check button by themselves.
    static const QStringList stages{QStringLiteral("checking"),    QStringLiteral("available"),
                                    QStringLiteral("downloading"), QStringLiteral("verifying"),
                                    QStringLiteral("ready"),       QStringLiteral("installing")};
    return stages.contains(stage);
}

QPushButton* nativeUpdateButton(const QString& key, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(key);
    // Inside a QDialog a push button is auto-default and could be pressed by Enter; this turns
    // that off for the update actions.
    button->setAutoDefault(false);
    return button;
}

} // namespace

NativeDesktopUpdateSettings::NativeDesktopUpdateSettings(
    toolkit::state::ProviderContainer& container, bool showActions,
    std::function<void()> onManualDownload, QWidget* parent)
    : QWidget(parent)
    , m_updates(container.notifierPtr(nativeDesktopUpdateProvider))
    , m_usesInApp(container.read(usesMacInAppUpdatesProvider))
    , m_onManualDownload(std::move(onManualDownload)) {
    setObjectName(QStringLiteral("native-update-settings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    m_title = new QLabel(this);
    QFont font = m_title->font();
    font.setWeight(QFont::DemiBold);
    m_title->setFont(font);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("native-update-status"));
    m_progress = new QLabel(this);
    m_progress->setObjectName(QStringLiteral("native-update-progress"));
    m_failure = new QLabel(this);
    m_failure->setObjectName(QStringLiteral("native-update-failure"));
    // Lets the user select and copy the failure code.
    m_failure->setTextInteractionFlags(Qt::TextSelectableByMouse);
    for (QLabel* label : {m_title, m_status, m_progress, m_failure}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    // Without actions the four button pointers stay null, which present() detects through
    // m_refresh. They have to be created all together or not at all.
    if (showActions) {
        auto* row = new QWidget(this);
        auto* flow = new FlowLayout(8, 8, row);
        m_check = nativeUpdateButton(QStringLiteral("native-update-check"), row);
        m_check->setIcon(IconFont::icon(kNativeUpdateCheckIcon, 14, OrvantaTokens::of(this).link));
        m_resumeInstall = nativeUpdateButton(QStringLiteral("native-update-resume-install"), row);
        m_manualDownload = nativeUpdateButton(QStringLiteral("native-update-manual-download"), row);
        setButtonVariant(m_manualDownload, ButtonVariant::text);
        m_refresh = nativeUpdateButton(QStringLiteral("native-update-refresh"), row);
        setButtonVariant(m_refresh, ButtonVariant::text);
        for (QPushButton* button : {m_check, m_resumeInstall, m_manualDownload, m_refresh}) {
            flow->addWidget(button);
        }
        layout->addWidget(row);
        // The handlers hold their own shared_ptr to the notifier and so need nothing from this
        // widget.
        const std::shared_ptr<NativeDesktopUpdateNotifier> updates = m_updates;
        connect(m_check, &QPushButton::clicked, this, [updates] {
            runDetached(updates->checkMacUpdate(), QStringLiteral("In-app update check"));
        });
        connect(m_resumeInstall, &QPushButton::clicked, this, [updates] {
            runDetached(updates->resumeMacInstall(), QStringLiteral("In-app update install"));
        });
        connect(m_manualDownload, &QPushButton::clicked, this, [this] {
            // The callback is optional and empty by default; present() also keeps the button
            // hidden in that case.
            if (m_onManualDownload) {
                m_onManualDownload();
            }
        });
        connect(m_refresh, &QPushButton::clicked, this, [updates] {
            runDetached(updates->refreshCapabilities(), QStringLiteral("In-app update status"));
        });
    }
    // Comes after the labels and buttons are built because the callback runs present(), which
    // writes to them.
    m_watching = container.listen(
        nativeDesktopUpdateProvider,
        [this](const NativeDesktopUpdateState& next) {
            m_state = next;
            present();
        },
        true);
    // One refresh once the panel is shown, not while it is being built.
    QTimer::singleShot(0, this, [updates = m_updates] {
        runDetached(updates->refreshCapabilities(), QStringLiteral("In-app update status"));
    });
}

NativeDesktopUpdateSettings::~NativeDesktopUpdateSettings() = default;

// Readiness is tested before the table, but only for idle and unconfigured. For example, idle with
// a usable updater gives "Ready to check in-app updates"; idle with an install pending fails that
// test, has no row in the table and ends at "In-app updater is not ready".
QString NativeDesktopUpdateSettings::statusText(const NativeDesktopUpdateState& state,
                                                bool chinese) {
    const auto pick = [chinese](const char* en, const char* zh) {
        return QString::fromUtf8(chinese ? zh : en);
    };
    const QString stage = nativeStage(state);
    if ((stage == QLatin1String("idle") || stage == QLatin1String("unconfigured")) &&
        nativeUpdaterReady(state)) {
        return pick("Ready to check in-app updates", "可检查应用内更新");
    }
    for (const NativeStageText& row : kNativeStageTexts) {
        if (stage == QLatin1String(row.stage)) {
            return pick(row.en, row.zh);
        }
    }
    return pick("In-app updater is not ready", "应用内更新尚未就绪");
}

// All three conditions are needed: a status, the downloading stage and a reported number. A
// progress of 42 gives "Downloaded 42%", and 0 still gives "Downloaded 0%" because the test is for
// presence, not for the value.
QString NativeDesktopUpdateSettings::progressText(const NativeDesktopUpdateState& state,
                                                  bool chinese) {
    if (!state.status || state.status->stage != QLatin1String("downloading") ||
        !state.status->progress) {
        return {};
    }
    const QString percent = QString::number(*state.status->progress);
    return chinese ? QStringLiteral("已下载 %1%").arg(percent)
                   : QStringLiteral("Downloaded %1%").arg(percent);
}

// Compares only the start of the language tag, so regional and script variants such as zh-TW also
// get the Chinese texts.
bool NativeDesktopUpdateSettings::chinese() const {
    return L10n::localeFor(this).bcp47Name().startsWith(QLatin1String("zh"));
}

QString NativeDesktopUpdateSettings::text(const char* en, const char* zh) const {
    return QString::fromUtf8(chinese() ? zh : en);
}

void NativeDesktopUpdateSettings::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LocaleChange) {
        present();
    }
}

// Derives everything from m_state and the locale and keeps nothing from the previous run, so it
// may be called repeatedly and in any state.
void NativeDesktopUpdateSettings::present() {
    m_title->setText(text("In-app updates", "应用内更新"));
    m_status->setText(statusText(m_state, chinese()));
    m_progress->setText(progressText(m_state, chinese()));
    // An empty progress line is hidden, so it takes no room in the layout.
    m_progress->setVisible(!m_progress->text().isEmpty());
    // A failed stage carries its code on the status only; support needs it either way.
    const std::optional<QString> failure =
        m_state.failure ? m_state.failure
                        : (m_state.status ? m_state.status->failure : std::nullopt);
    m_failure->setVisible(failure.has_value());
    m_failure->setText(failure.value_or(QString()));
    if (!m_refresh) {
        return;
    }
    const QString stage = nativeStage(m_state);
    const bool installPending = m_state.capabilities && m_state.capabilities->installPending;
    m_check->setText(text("Check in-app updates", "检查应用内更新"));
    m_check->setVisible(m_usesInApp);
    // Any one of three reasons disables the check. In stage "ready", for instance, it is off even
    // when busy is false, while in "failed" it is on again unless busy or an install is pending.
    m_check->setEnabled(!m_state.busy && !installPending && !nativeUpdateUnderWay(stage));
    m_resumeInstall->setText(text("Install and Relaunch", "安装并重新启动"));
    // Offered in the waitingForIdle stage alone. It can be visible yet disabled: pressing it also
    // needs idle activity and an acknowledged history save, so that an install does not start over
    // unsaved work.
    m_resumeInstall->setVisible(m_usesInApp && stage == QLatin1String("waitingForIdle"));
    m_resumeInstall->setEnabled(!m_state.busy && m_state.activity.isIdle() &&
                                m_state.historySaveAcknowledged);
    m_manualDownload->setText(text("Download a compatible version", "手动下载兼容版本"));
    // Looks at the state's own failure only, not at the status code shown above as a fallback. The
    // test for a failure has to precede the lookup, which dereferences it.
    m_manualDownload->setVisible(
        m_usesInApp && m_onManualDownload && m_state.failure &&
        native_update_codes::updateUnavailableCodes().contains(*m_state.failure));
    m_manualDownload->setEnabled(!m_state.busy);
    // Shown wherever there are actions, even if m_usesInApp is false; only a busy updater disables
    // it.
    m_refresh->setText(text("Refresh status", "刷新状态"));
    m_refresh->setEnabled(!m_state.busy);
}
