/*
 * Shows one update offer in a modal overlay and runs the actions the user picks there. The static
 * entry point creates the overlay and the dialog, then waits until the overlay closes. The
 * constructor lays everything out from the response, and the buttons start detached coroutines
 * that check the in-app updater, open a download link or record a skipped version. Those
 * coroutines can outlast the dialog, so after each wait they test a guarded pointer before
 * touching any member. Brief messages go to the host window, because the dialog itself may be
 * closing.
 */
#include "app/widgets/VersionUpdateDialog.h"

#include "app/core/DetachedTask.h"
#include "app/design_system/ButtonVariant.h"
#include "app/design_system/ContrastText.h"
#include "app/design_system/OrvantaTokens.h"
#include "app/gen_l10n/L10n.h"
#include "app/providers/VersionProviders.h"
#include "app/widgets/ModalOverlay.h"
#include "app/widgets/SnackBar.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr auto kUpdateMessageDuration = std::chrono::milliseconds(3000);
const QString kDanger = QStringLiteral("#B4232E");
const QString kAccent = QStringLiteral("#1762C4");

// Plain text is forced because a label otherwise guesses the format, and release notes that look
// like markup would be rendered instead of shown as written.
QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

QCoro::Task<void> VersionUpdateDialog::show(QWidget* context,
                                            toolkit::state::ProviderContainer& container,
                                            VersionCheckResponse response) {
    try {
        // With no widget to open over, the task completes at once and nothing is reported as
        // presented.
        if (!context || !context->window()) {
            co_return;
        }
        // mustUpdate is read here, before the response is moved into the dialog below.
        auto* route = new ModalOverlay(context->window(), !response.mustUpdate, 520);
        route->setObjectName(QStringLiteral("version-update-dialog"));
        auto* dialog = new VersionUpdateDialog(route, container.notifierPtr(appVersionProvider),
                                               container.read(versionUpdateInAppProvider),
                                               std::move(response));
        route->content()->addWidget(dialog);
        route->open();
        // The value passed to finish is not used here, so callers learn only that the dialog has
        // closed.
        co_await route->closed();
    } catch (...) {
    }
}

VersionUpdateDialog::VersionUpdateDialog(ModalOverlay* route,
                                         std::shared_ptr<AppVersionNotifier> versions,
                                         VersionUpdateInApp inApp, VersionCheckResponse response)
    : QWidget(route->card())
    , m_route(route)
    , m_window(route->parentWidget())
    , m_versions(std::move(versions))
    , m_inApp(std::move(inApp))
    , m_response(std::move(response)) {
    // Comes after all members are set, since the layout reads the response, the updater hooks and
    // the window.
    build();
    // Reported once the dialog has been drawn.
    QTimer::singleShot(0, this, [this] {
        // The timer has the dialog as its context object, so a dialog destroyed before the event
        // loop turns sends no report.
        runDetached(m_versions->recordPromptPresented(m_response),
                    QStringLiteral("Update prompt report"));
    });
}

// Language is looked up from the host window rather than from the dialog. Both arguments must be
// UTF-8, as the Chinese texts are decoded from raw bytes.
QString VersionUpdateDialog::text(const char* en, const char* zh) const {
    return L10n::pickFor(m_window, QString::fromUtf8(en), QString::fromUtf8(zh));
}

QString VersionUpdateDialog::inAppText(const char* en, const char* zh) const {
    return L10n::pickForLocaleOf(m_window, QString::fromUtf8(en), QString::fromUtf8(zh));
}

// Called once, from the constructor. A mandatory update changes the colour, the title, the extra
// warnings and the set of buttons; the version grid, updater section and update button are common
// to both forms.
void VersionUpdateDialog::build() {
    const bool mandatory = m_response.mustUpdate;
    const QString colour = mandatory ? kDanger : kAccent;
    const OrvantaTokens tokens = OrvantaTokens::of(this);
    // Texts in these colours sit on the card: the given colour where it reads there, else
    // the theme's own (the dark card is too dark for them).
    const QString dangerText =
        ContrastText::on(tokens.surface, QColor(kDanger), tokens.danger).name();
    const QString accentText =
        ContrastText::on(tokens.surface, QColor(kAccent), tokens.link).name();
    const QString titleText = mandatory ? dangerText : accentText;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* title = plainLabel((mandatory ? QStringLiteral("⚠ ") : QStringLiteral("↑ ")) +
                                 (mandatory ? text("Required Update", "强制更新")
                                            : text("Update Available", "发现新版本")),
                             this);
    title->setObjectName(QStringLiteral("version-update-title"));
    title->setStyleSheet(QStringLiteral("font-weight: 600; color: %1;").arg(titleText));
    layout->addWidget(title);
    if (mandatory) {
        auto* subtitle = plainLabel(
            text("This version must be updated to continue using", "此版本必须更新才能继续使用"),
            this);
        subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(dangerText));
        layout->addWidget(subtitle);
    }

    auto* versions = new QFrame(this);
    versions->setFrameShape(QFrame::StyledPanel);
    auto* grid = new QGridLayout(versions);
    QString current = m_response.currentVersion;
    // The build number is optional for the installed version: 2.1.0 with build 45 reads
    // "2.1.0+45", and without one just "2.1.0". The latest version below always carries its build
    // number.
    if (m_response.currentBuildNumber) {
        current += QLatin1Char('+') + QString::number(*m_response.currentBuildNumber);
    }
    grid->addWidget(plainLabel(text("Current Version", "当前版本"), versions), 0, 0);
    auto* currentLabel = plainLabel(current, versions);
    currentLabel->setObjectName(QStringLiteral("version-update-current"));
    grid->addWidget(currentLabel, 0, 1);
    grid->addWidget(plainLabel(text("Latest Version", "最新版本"), versions), 1, 0);
    auto* latest = plainLabel(m_response.latestVersion + QLatin1Char('+') +
                                  QString::number(m_response.latestBuildNumber),
                              versions);
    latest->setObjectName(QStringLiteral("version-update-latest"));
    latest->setStyleSheet(QStringLiteral("color: %1;").arg(accentText));
    grid->addWidget(latest, 1, 1);
    layout->addWidget(versions);

    // Absent notes leave out the heading as well, while notes that are present but empty still get
    // both widgets.
    if (m_response.releaseNotes) {
        layout->addWidget(plainLabel(text("Release Notes", "更新说明"), this));
        auto* notes = plainLabel(*m_response.releaseNotes, this);
        notes->setObjectName(QStringLiteral("version-update-release-notes"));
        notes->setFrameShape(QFrame::StyledPanel);
        notes->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(notes);
    }
    if (mandatory) {
        auto* warning = plainLabel(text("This version contains important security updates and "
                                        "must be updated to continue using the application.",
                                        "此版本包含重要的安全更新，必须更新后才能继续使用应用。"),
                                   this);
        warning->setObjectName(QStringLiteral("version-update-warning"));
        warning->setStyleSheet(QStringLiteral("color: %1;").arg(dangerText));
        layout->addWidget(warning);
    }

    layout->addWidget(
        plainLabel(inAppText("The signed feed selects the installable version. End "
                             "transcription and save history before installing.",
                             "签名更新源决定可安装版本。安装前请结束转录并保存历史。"),
                   this));
    // Two ways to have no panel: the hook is unset, which must be tested because calling an empty
    // std::function throws, or it returns null for this parent.
    if (m_inApp.panel) {
        if (QWidget* panel = m_inApp.panel(this)) {
            layout->addWidget(panel);
        }
    }
    // Built up front but kept hidden until an update check answers that in-app updating is
    // unavailable. Since the box exists in every dialog, setBusy can use the manual download
    // button without a null test.
    m_unavailableBox = new QWidget(this);
    auto* unavailable = new QVBoxLayout(m_unavailableBox);
    unavailable->setContentsMargins(0, 0, 0, 0);
    unavailable->addWidget(plainLabel(
        inAppText("This installation cannot use in-app updates. Install a compatible version "
                  "manually, then retry.",
                  "此安装无法使用内置更新，请手动安装兼容版本后再试。"),
        m_unavailableBox));
    m_manualDownload = new QPushButton(
        inAppText("Download a compatible version", "手动下载兼容版本"), m_unavailableBox);
    m_manualDownload->setObjectName(QStringLiteral("version-update-manual-download"));
    setButtonVariant(m_manualDownload, ButtonVariant::text);
    connect(m_manualDownload, &QPushButton::clicked, this,
            [this] { runDetached(manualDownload(), QStringLiteral("Manual download")); });
    unavailable->addWidget(m_manualDownload);
    m_unavailableBox->setVisible(false);
    layout->addWidget(m_unavailableBox);

    auto* actions = new QHBoxLayout();
    actions->addStretch();
    // A mandatory update offers no skip or reminder, only a way back to the session, which closes
    // the overlay without recording anything.
    if (mandatory) {
        auto* back = new QPushButton(
            inAppText("Return to end and save the session", "返回应用，结束并保存会话"), this);
        back->setObjectName(QStringLiteral("version-update-return-to-session"));
        connect(back, &QPushButton::clicked, this, [this] { m_route->finish(0); });
        actions->addWidget(back);
    } else {
        auto* skipButton = new QPushButton(text("Skip This Version", "跳过此版本"), this);
        skipButton->setObjectName(QStringLiteral("version-update-skip"));
        connect(skipButton, &QPushButton::clicked, this,
                [this] { runDetached(skip(), QStringLiteral("Skip version")); });
        actions->addWidget(skipButton);
        auto* remind = new QPushButton(text("Remind Me Later", "稍后提醒"), this);
        remind->setObjectName(QStringLiteral("version-update-remind"));
        connect(remind, &QPushButton::clicked, this, [this] {
            // The text is picked before the overlay finishes, then shown over the host window so
            // that it stays visible after the dialog goes. Nothing is stored for the reminder
            // here.
            const QString message =
                text("You will be reminded on next startup", "将在下次启动时提醒您");
            m_route->finish(0);
            showMessage(message);
        });
        actions->addWidget(remind);
    }
    m_updateNow = new QPushButton(QStringLiteral("⤓ ") + text("Update Now", "立即更新"), this);
    m_updateNow->setObjectName(QStringLiteral("version-update-now"));
    // A whole rule with its own border: a bare background leaves the base style to draw the
    // button, which lightens the fill under its white text.
    m_updateNow->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 6px;"
                       " padding: 6px 14px; } QPushButton:disabled { background: %3; color: %4; }")
            .arg(colour, tokens.onAccent.name(), tokens.selection.name(),
                 tokens.textSecondary.name()));
    // This starts a check, not an installation: the outcome decides only whether the manual
    // download box appears.
    connect(m_updateNow, &QPushButton::clicked, this,
            [this] { runDetached(updateNow(), QStringLiteral("In-app update check")); });
    actions->addWidget(m_updateNow);
    layout->addLayout(actions);
}

// Only the two buttons that start longer work are disabled. Skip, remind and return stay usable,
// so the dialog can close while a check or download is still being awaited; that is why the
// coroutines guard themselves.
void VersionUpdateDialog::setBusy(bool busy) {
    m_busy = busy;
    m_updateNow->setEnabled(!busy);
    m_manualDownload->setEnabled(!busy);
}

void VersionUpdateDialog::showMessage(const QString& message) const {
    // The window pointer is guarded and turns null when the window is destroyed; the message is
    // then dropped.
    if (m_window) {
        SnackBar::show(m_window, message, kUpdateMessageDuration);
    }
}

// Asks the updater whether this installation can update itself and shows or hides the manual route
// accordingly. Without a check hook the answer stays false and the box stays hidden.
QCoro::Task<void> VersionUpdateDialog::updateNow() {
    QPointer<VersionUpdateDialog> self(this);
    setBusy(true);
    bool unavailable = false;
    try {
        if (m_inApp.checkUnavailable) {
            auto check = m_inApp.checkUnavailable();
            unavailable = co_await std::move(check);
        }
    } catch (...) {
        unavailable = false; // the updater shows its own failure in its panel
    }
    // The user may have closed the dialog during the wait. From here on members may be gone, so
    // nothing of `this` may be used before this test.
    if (!self) {
        co_return;
    }
    setBusy(false);
    m_inAppUnavailable = unavailable;
    // Set on each run, so a retry that finds the updater available hides the box again.
    m_unavailableBox->setVisible(unavailable);
}

QCoro::Task<void> VersionUpdateDialog::manualDownload() {
    QPointer<VersionUpdateDialog> self(this);
    // Tested before the buttons are disabled, so this early exit has no busy state to undo.
    if (!AppVersionNotifier::downloadLink(m_response)) {
        showMessage(text("No download link available", "暂无可用的下载链接"));
        co_return;
    }
    setBusy(true);
    // A local copy keeps the notifier alive for the whole wait, even if the dialog and its own
    // reference are destroyed meanwhile.
    std::shared_ptr<AppVersionNotifier> versions = m_versions;
    const bool opened = co_await versions->openDownload(m_response);
    if (!self) {
        co_return;
    }
    setBusy(false);
    // Three outcomes: a failed opening reports it and leaves the dialog up for another try; an
    // opened link closes an optional update; an opened link for a mandatory update leaves the
    // dialog up, since the update is still required.
    if (!opened) {
        showMessage(text("Could not open the download link", "无法打开下载链接"));
    } else if (!m_response.mustUpdate) {
        m_route->finish(1);
    }
}

QCoro::Task<void> VersionUpdateDialog::skip() {
    QPointer<VersionUpdateDialog> self(this);
    std::shared_ptr<AppVersionNotifier> versions = m_versions;
    // The skip is recorded under version and build together, before the dialog closes. If this
    // throws, the lines below do not run and the dialog stays open.
    co_await versions->skipVersion(m_response.latestVersion, m_response.latestBuildNumber);
    if (!self) {
        co_return;
    }
    const QString message = text("Version update skipped", "已跳过此版本更新");
    m_route->finish(0);
    showMessage(message);
}
