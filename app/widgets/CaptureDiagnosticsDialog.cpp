/*
 * Shows capture diagnostics in a modal overlay and swaps whole pages inside one scroll area.
 * Opening the dialog or pressing Refresh calls refresh, which raises the generation number, shows
 * a spinner page and starts a detached read. When the service answers, read drops the result if
 * the dialog is gone or a newer read has begun; otherwise it shows a snapshot page or a failure
 * page. Texts are chosen in English or Chinese while a page is built.
 */
#include "app/widgets/CaptureDiagnosticsDialog.h"

#include "app/core/DetachedTask.h"
#include "app/gen_l10n/L10n.h"
#include "app/providers/CaptureDiagnosticsProviders.h"
#include "app/services/CaptureDiagnosticsFailure.h"
#include "app/widgets/ModalOverlay.h"
#include "app/widgets/ProgressSpinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Plain text is forced because QLabel otherwise guesses the format, and a path, code or JSON value
// that looks like markup would be rendered instead of shown literally. Selectable labels let the
// user copy their text with the mouse.
QLabel* diagnosticsLabel(const QString& text, QWidget* parent, bool selectable = false) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (selectable) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    return label;
}

// A titled section that starts closed and opens on a click on its title.
QWidget* collapsibleSection(const QString& title, QWidget* body, QWidget* parent,
                            const QString& name) {
    auto* section = new QWidget(parent);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* toggle = new QToolButton(section);
    toggle->setObjectName(name);
    toggle->setText(title);
    toggle->setCheckable(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setArrowType(Qt::RightArrow);
    body->setParent(section);
    // Hidden explicitly, so that showing the section later does not bring the body up along with
    // its parent.
    body->setVisible(false);
    // The body is the context object and the toggle is the sender, so the connection ends when
    // either is destroyed and the captured pointers are not used after that.
    QObject::connect(toggle, &QToolButton::toggled, body, [toggle, body](bool open) {
        toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        body->setVisible(open);
    });
    layout->addWidget(toggle);
    layout->addWidget(body);
    return section;
}

} // namespace

QCoro::Task<void> CaptureDiagnosticsDialog::show(QWidget* context,
                                                 toolkit::state::ProviderContainer& container) {
    // Without a widget to open over, the task completes at once and no dialog appears.
    if (!context || !context->window()) {
        co_return;
    }
    auto* route = new ModalOverlay(context->window(), true, 608);
    route->setObjectName(QStringLiteral("capture-diagnostics-dialog"));
    route->content()->addWidget(new CaptureDiagnosticsDialog(route, container));
    route->open();
    // The dialog sits on the overlay's card and its Close button calls finish on the overlay, so
    // waiting for the overlay is waiting for the dialog.
    co_await route->closed();
}

CaptureDiagnosticsDialog::CaptureDiagnosticsDialog(ModalOverlay* route,
                                                   toolkit::state::ProviderContainer& container)
    : QWidget(route->card())
    , m_route(route)
    , m_container(container) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* title =
        diagnosticsLabel(text("Capture and permission diagnostics", "采集与权限诊断"), this);
    title->setStyleSheet(QStringLiteral("font-weight: 600;"));
    layout->addWidget(title);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFixedWidth(560);
    m_scroll->setMinimumHeight(360);
    m_scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(m_scroll);
    auto* actions = new QHBoxLayout();
    actions->addStretch();
    auto* refreshButton = new QPushButton(text("Refresh", "刷新"), this);
    refreshButton->setObjectName(QStringLiteral("capture-diagnostics-refresh"));
    connect(refreshButton, &QPushButton::clicked, this, &CaptureDiagnosticsDialog::refresh);
    auto* closeButton = new QPushButton(text("Close", "关闭"), this);
    closeButton->setObjectName(QStringLiteral("capture-diagnostics-close"));
    connect(closeButton, &QPushButton::clicked, this, [this] { m_route->finish(0); });
    actions->addWidget(refreshButton);
    actions->addWidget(closeButton);
    layout->addLayout(actions);
    // Must stay after m_scroll is created, because refresh puts the spinner page into it straight
    // away.
    refresh();
}

// Decodes both literals as UTF-8 and picks one by the locale of the overlay's parent widget. It is
// asked again for each page, while the title and buttons keep the text chosen at construction.
QString CaptureDiagnosticsDialog::text(const char* en, const char* zh) const {
    return L10n::pickForLocaleOf(m_route->parentWidget(), QString::fromUtf8(en),
                                 QString::fromUtf8(zh));
}

void CaptureDiagnosticsDialog::refresh() {
    // Gives each read its own number. Opening the dialog starts read 1 and pressing Refresh starts
    // read 2; if read 1 answers late, it finds 1 against 2 and shows nothing.
    const quint64 generation = ++m_generation;
    showPending();
    runDetached(read(generation), QStringLiteral("Capture diagnostics read"));
}

QCoro::Task<void> CaptureDiagnosticsDialog::read(quint64 generation) {
    // Becomes null when the dialog is destroyed, which can happen while the service call is
    // awaited.
    QPointer<CaptureDiagnosticsDialog> self(this);
    std::optional<CaptureDiagnosticsSnapshot> snapshot;
    std::exception_ptr failure;
    try {
        // Fetched inside the try block, so a provider that throws also ends on the failure page.
        auto service = m_container.read(captureDiagnosticsServiceProvider);
        snapshot = co_await service->getCaptureDiagnostics();
    } catch (...) {
        // Kept for later instead of shown here, so a failure passes the same closed-or-replaced
        // check as a snapshot.
        failure = std::current_exception();
    }
    // The order matters: m_generation is a member, so it may be read only once self has shown that
    // the dialog still exists.
    if (!self || generation != m_generation) {
        co_return; // closed, or a newer read replaced this one
    }
    if (snapshot) {
        showSnapshot(*snapshot);
    } else {
        showFailure(failure);
    }
}

void CaptureDiagnosticsDialog::showPending() {
    auto* page = new QWidget();
    auto* layout = new QVBoxLayout(page);
    auto* spinner = new ProgressSpinner(false, page);
    spinner->setObjectName(QStringLiteral("capture-diagnostics-progress"));
    layout->addWidget(spinner, 0, Qt::AlignCenter);
    // QScrollArea takes ownership of the new page and deletes the one before it. Pointers to
    // labels or layouts of an earlier page must therefore not be kept across a page change.
    m_scroll->setWidget(page);
}

// Rethrows the stored exception to sort it by type. A CaptureDiagnosticsFailure supplies its own
// code; any other exception, or a null pointer, leaves INTERNAL_ERROR, and the text of an unknown
// exception is not shown.
void CaptureDiagnosticsDialog::showFailure(std::exception_ptr failure) {
    QString code = QStringLiteral("INTERNAL_ERROR");
    try {
        if (failure) {
            std::rethrow_exception(failure);
        }
    } catch (const CaptureDiagnosticsFailure& known) {
        code = known.code();
    } catch (...) {
    }
    auto* page = new QWidget();
    auto* layout = new QVBoxLayout(page);
    auto* label = diagnosticsLabel(text("Native diagnostics unavailable", "无法读取原生诊断") +
                                       QLatin1Char('\n') + code,
                                   page, true);
    label->setObjectName(QStringLiteral("capture-diagnostics-error"));
    layout->addWidget(label);
    layout->addStretch();
    m_scroll->setWidget(page);
}

// Builds the page from top to bottom: notice, identity, the two permission states, the two next
// steps, the last failure if there is one, then two closed sections. The object names identify
// single labels independently of the language.
void CaptureDiagnosticsDialog::showSnapshot(const CaptureDiagnosticsSnapshot& snapshot) {
    auto* page = new QWidget();
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(4);
    const auto gap = [layout] { layout->addSpacing(12); };
    layout->addWidget(diagnosticsLabel(
        text("This view reads the running copy and permission state. Permission changes and "
             "retries remain your actions.",
             "这里只读取当前运行副本与权限状态。权限调整和重试由你操作。"),
        page));
    gap();
    // Version 1.4.0 with build 52 gives "1.4.0+52", then a dot and the channel name, with the
    // bundle identifier on the second line.
    auto* identity =
        diagnosticsLabel(snapshot.version + QLatin1Char('+') + QString::number(snapshot.build) +
                             QStringLiteral(" · ") + captureEnumName(snapshot.compiledChannel) +
                             QLatin1Char('\n') + snapshot.bundleId,
                         page, true);
    identity->setObjectName(QStringLiteral("capture-diagnostics-identity"));
    layout->addWidget(identity);
    gap();
    auto* system = diagnosticsLabel(text("System audio", "系统音频") + QStringLiteral(": ") +
                                        preflightText(snapshot.screenPreflight),
                                    page);
    system->setObjectName(QStringLiteral("capture-diagnostics-system-audio"));
    layout->addWidget(system);
    auto* microphone = diagnosticsLabel(text("Microphone", "麦克风") + QStringLiteral(": ") +
                                            microphoneText(snapshot.microphoneStatus),
                                        page);
    microphone->setObjectName(QStringLiteral("capture-diagnostics-microphone"));
    layout->addWidget(microphone);
    gap();
    // Advice is looked up per input, so system audio and the microphone can show different steps
    // at the same time.
    auto* systemStep =
        diagnosticsLabel(text("System audio next step", "系统音频下一步") + QStringLiteral(": ") +
                             actionText(snapshot.recoveryFor(CaptureInput::systemAudio).action),
                         page);
    systemStep->setObjectName(QStringLiteral("capture-diagnostics-system-audio-step"));
    layout->addWidget(systemStep);
    auto* microphoneStep =
        diagnosticsLabel(text("Microphone next step", "麦克风下一步") + QStringLiteral(": ") +
                             actionText(snapshot.recoveryFor(CaptureInput::microphone).action),
                         page);
    microphoneStep->setObjectName(QStringLiteral("capture-diagnostics-microphone-step"));
    layout->addWidget(microphoneStep);
    // The section is left out when the snapshot carries no failure. Attempt 7 with native code 12
    // reads "#7" and the stage on the first line, the app code on the second, and the domain with
    // 12 on the third.
    if (const auto& failure = snapshot.lastCaptureFailure) {
        gap();
        layout->addWidget(
            diagnosticsLabel(text("Last observed capture failure", "最近一次实际采集失败"), page));
        auto* details = diagnosticsLabel(
            QLatin1Char('#') + QString::number(failure->attemptId) + QStringLiteral(" · ") +
                failure->stage + QLatin1Char('\n') + failure->appCode + QLatin1Char('\n') +
                failure->domain + QStringLiteral(" · ") + QString::number(failure->nativeCode),
            page, true);
        details->setObjectName(QStringLiteral("capture-diagnostics-last-failure"));
        layout->addWidget(details);
    }
    // The JSON is indented by two spaces and selectable. The label starts as a child of the page,
    // and collapsibleSection then moves it into the section.
    auto* technical =
        diagnosticsLabel(QString::fromStdString(snapshot.toJson().dump(2)), page, true);
    technical->setObjectName(QStringLiteral("capture-diagnostics-technical"));
    layout->addWidget(collapsibleSection(text("Technical details", "技术详情"), technical, page,
                                         QStringLiteral("capture-diagnostics-technical-toggle")));
    auto* paths = diagnosticsLabel(
        snapshot.bundlePath + QLatin1Char('\n') + snapshot.executablePath, page, true);
    paths->setObjectName(QStringLiteral("capture-diagnostics-paths"));
    layout->addWidget(collapsibleSection(text("Local running paths", "本机运行路径"), paths, page,
                                         QStringLiteral("capture-diagnostics-paths-toggle")));
    layout->addStretch();
    // Comes last because QScrollArea expects the page's layout to be in place before it receives
    // the widget.
    m_scroll->setWidget(page);
}

// A preflight that is not allowed is worded as unconfirmed, not as a refusal. The switch has no
// default, so compilers can warn about an unhandled enumerator; unavailable and any value outside
// the enum reach the final return.
QString CaptureDiagnosticsDialog::preflightText(ScreenPreflight value) const {
    switch (value) {
    case ScreenPreflight::allowed:
        return text("Preflight allowed", "预检允许");
    case ScreenPreflight::notAllowed:
        return text("Not confirmed by preflight; this does not establish a denial",
                    "预检未确认；不等同于拒绝授权");
    case ScreenPreflight::unavailable:
        break;
    }
    return text("Preflight unavailable", "当前无法预检");
}

// Unlike the screen preflight, a microphone denial is stated outright. The final return serves
// unavailable and any value outside the enum.
QString CaptureDiagnosticsDialog::microphoneText(MicrophoneAuthorization value) const {
    switch (value) {
    case MicrophoneAuthorization::authorized:
        return text("Authorized", "已授权");
    case MicrophoneAuthorization::denied:
        return text("Denied", "已拒绝");
    case MicrophoneAuthorization::restricted:
        return text("Restricted", "受系统限制");
    case MicrophoneAuthorization::notDetermined:
        return text("Not determined", "尚未选择");
    case MicrophoneAuthorization::unavailable:
        break;
    }
    return text("Unavailable", "无法读取");
}

// Turns the advice into a sentence for the user; no button or call is attached to it here.
// Contacting support is both the text for contactSupport and the fallback for a value outside the
// enum.
QString CaptureDiagnosticsDialog::actionText(CaptureRecoveryAction value) const {
    switch (value) {
    case CaptureRecoveryAction::none:
        return text("No recovery action is indicated", "当前没有建议的恢复操作");
    case CaptureRecoveryAction::requestPermissionByUser:
        return text("Grant permission when you choose to start recording",
                    "需要时由你在开始录音时授予权限");
    case CaptureRecoveryAction::openSettingsByUser:
        return text("Open system settings to review permission", "由你打开系统设置检查权限");
    case CaptureRecoveryAction::retryOnceByUser:
        return text("Check the state, then retry once manually", "确认状态后手动重试一次");
    case CaptureRecoveryAction::restartNormallyByUser:
        return text("Quit normally and reopen the application", "由你正常退出并重新打开应用");
    case CaptureRecoveryAction::checkRunningCopy:
        return text("Check that this is the intended installed copy",
                    "检查是否正在运行预期的已安装副本");
    case CaptureRecoveryAction::contactSupport:
        break;
    }
    return text("Contact support with the limited diagnostics", "联系支持并提供有限诊断信息");
}
