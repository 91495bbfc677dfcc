/*
 * Runs the settings actions as coroutines and publishes each outcome through one parameterless
 * changed() signal, after which a listener reads the getters again. The object starts busy, and
 * the first loadSettings() ends that state whether or not the stored preference could be read. An
 * action takes what it needs from the members, awaits, and touches the object again only after its
 * QPointer to itself proves still set, since the view owns the object and may be destroyed during
 * any wait.
 */
#include "app/screens/settings/SettingsScreenState.h"

#include "app/core/DetachedTask.h"
#include "app/gen_l10n/AppLocalizations.h"
#include "app/gen_l10n/L10n.h"
#include "app/providers/AuthProviders.h"
#include "app/providers/LocaleNotifier.h"
#include "app/screens/settings/SettingsMessageDialog.h"
#include "app/services/SecureStorageService.h"
#include "app/widgets/SnackBar.h"
#include "toolkit/plugins/package_info/PackageInfo.h"
#include "toolkit/state/ProviderContainer.h"

#include <QDateTime>
#include <QWidget>

SettingsScreenState::SettingsScreenState(toolkit::state::ProviderContainer& container,
                                         QWidget* view)
    : QObject(view)
    , m_container(container)
    , m_view(view)
    , m_storage(container.read(secureStorageServiceProvider)) {
    runDetached(loadSettings(), QStringLiteral("Settings load"));
    // Runs to its end inside the constructor, so its changed() fires before a listener can be
    // connected. A view has to read appVersion() once by itself.
    loadAppVersion();
}

SettingsScreenState::~SettingsScreenState() = default;

bool SettingsScreenState::chinese() const {
    return m_container.read(localeProvider).isChinese();
}

QString SettingsScreenState::pickTable(const char* en, const char* zh) const {
    return L10n::pickFor(m_view, QString::fromUtf8(en), QString::fromUtf8(zh));
}

void SettingsScreenState::setBusy(bool busy) {
    if (m_busy != busy) {
        m_busy = busy;
        Q_EMIT changed();
    }
}

QCoro::Task<void> SettingsScreenState::loadSettings() {
    QPointer<SettingsScreenState> self(this);
    // The local shared_ptr keeps the service alive for the whole wait, even if this object and its
    // m_storage are destroyed meanwhile.
    auto storage = m_storage;
    bool enabled = false;
    bool read = false;
    try {
        enabled = co_await storage->isAutoEnterFloatingModeEnabled();
        read = true;
    } catch (const std::exception&) {
        // The switch stays off; only the loading ends.
    }
    if (!self) {
        co_return;
    }
    if (read) {
        m_autoEnterFloatingMode = enabled;
    }
    m_busy = false;
    Q_EMIT changed();
}

void SettingsScreenState::loadAppVersion() {
    try {
        const toolkit::PackageInfo& info = m_container.read(pluginRegistryProvider)->packageInfo();
        const QString build = info.buildNumber().trimmed();
        // Version "2.1.0" with build "7" gives "2.1.0+7"; a blank build number leaves "2.1.0"
        // without a trailing plus.
        m_appVersion = build.isEmpty() ? info.version() : info.version() + QLatin1Char('+') + build;
        Q_EMIT changed();
    } catch (const std::exception&) {
        // The version stays "1.0.0", with no message.
    }
}

void SettingsScreenState::showSnackBar(const QString& text) {
    if (m_view) {
        SnackBar::show(m_view, text);
    }
}

QCoro::Task<bool> SettingsScreenState::showConfirmDialog(QString title, QString content) {
    if (!m_view) {
        co_return false;
    }
    constexpr int kConfirm = 1;
    const QList<SettingsMessageDialog::Button> buttons{
        {pickTable("Cancel", "取消"), 0, false, QStringLiteral("settings-confirm-cancel")},
        {pickTable("Confirm", "确定"), kConfirm, true, QStringLiteral("settings-confirm-ok")}};
    const std::optional<int> answer = co_await SettingsMessageDialog::ask(
        m_view, QStringLiteral("settings-confirm-dialog"), title, content, buttons);
    // An empty answer never equals kConfirm, so a dismissal without a button counts as a refusal.
    co_return answer == kConfirm;
}

// The member follows the storage: it changes only after the write reported success, so a failed or
// refused write leaves the old value to be shown again. A thrown error adds its text to the
// message, a plain false gives the message alone.
QCoro::Task<void> SettingsScreenState::toggleAutoEnterFloatingMode(bool value) {
    QPointer<SettingsScreenState> self(this);
    auto storage = m_storage;
    setBusy(true);
    std::optional<QString> failure;
    bool written = false;
    try {
        written = co_await storage->setAutoEnterFloatingModeEnabled(value);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self) {
        co_return;
    }
    if (written) {
        m_autoEnterFloatingMode = value;
        showSnackBar(
            value ? pickTable("Auto enter floating mode enabled", "自动进入悬浮模式已启用")
                  : pickTable("Auto enter floating mode disabled", "自动进入悬浮模式已禁用"));
    } else if (failure) {
        const QString lead = pickTable("Setting failed, please try again", "设置失败，请重试");
        showSnackBar(lead + QStringLiteral(": ") + *failure);
    } else {
        showSnackBar(pickTable("Setting failed, please try again", "设置失败，请重试"));
    }
    setBusy(false);
    Q_EMIT changed();
}

QString SettingsScreenState::formatLocalTime(Instant instant) {
    const qint64 micros = Iso8601::toMicroseconds(instant);
    // Rounds down rather than towards zero, which keeps the remainder within 0 to 999 for times
    // before 1970 too. For -1 microsecond, (-1 - 999) / 1000 is -1 ms and extra becomes 999; plain
    // division would give 0 ms and a remainder of -1.
    const qint64 millis = micros >= 0 ? micros / 1000 : (micros - 999) / 1000;
    const int extra = int(micros - millis * 1000);
    QString text = QDateTime::fromMSecsSinceEpoch(millis).toLocalTime().toString(
        QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (extra != 0) {
        text += QStringLiteral("%1").arg(extra, 3, 10, QLatin1Char('0'));
    }
    return text;
}
