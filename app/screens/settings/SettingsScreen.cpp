/*
 * Lays out the settings page as a column of cards and connects its rows to the actions of
 * SettingsScreenState. The constructor builds the widgets without texts, connects them, and only
 * then lets retranslate fill in the words and present show the current values. After that, a
 * change of the state leads to present, a language change to retranslate, and a new answer about
 * account deletion to both. A stacked layout shows one page at a time: spinner, settings, or the
 * terminology page opened on top.
 */
#include "app/screens/settings/SettingsScreen.h"

#include "app/core/AppLogging.h"
#include "app/core/DetachedTask.h"
#include "app/design_system/IconFont.h"
#include "app/design_system/OrvantaTokens.h"
#include "app/gen_l10n/L10n.h"
#include "app/providers/ActiveAccountDeletionRequestProvider.h"
#include "app/screens/settings/DirectDiagnosticsSetting.h"
#include "app/screens/settings/LanguageSelector.h"
#include "app/screens/settings/SettingsItem.h"
#include "app/screens/settings/SettingsScreenState.h"
#include "app/widgets/CaptureDiagnosticsDialog.h"
#include "app/widgets/NativeDesktopUpdateSettings.h"
#include "app/widgets/ProgressSpinner.h"
#include "toolkit/state/ProviderContainer.h"

#include "app/screens/settings/SettingsSwitch.h"
#include "app/screens/terminology/TerminologyScreen.h"
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

constexpr IconGlyph kSettingsBook{0xF02D, IconStyle::solid};
constexpr IconGlyph kSettingsStethoscope{0xF0F1, IconStyle::solid};
constexpr IconGlyph kSettingsShield{0xF3ED, IconStyle::solid};
constexpr IconGlyph kSettingsClockBack{0xF1DA, IconStyle::solid};
constexpr IconGlyph kSettingsUserSlash{0xF506, IconStyle::solid};
constexpr IconGlyph kSettingsBin{0xF2ED, IconStyle::solid};
constexpr IconGlyph kSettingsDevices{0xF3FA, IconStyle::solid};
// fromRgba reads the number as alpha, red, green, blue: FF is opaque, then 138, 89 and 0.
const QColor kSettingsAmber = QColor::fromRgba(0xFF8A5900);

} // namespace

SettingsScreen::SettingsScreen(toolkit::state::ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_state(new SettingsScreenState(container, this)) {
    setObjectName(QStringLiteral("settings-screen"));
    const OrvantaTokens tokens = OrvantaTokens::of(parent);

    // The rows are created without a parent; they get one when their card's layout takes them in.
    // A row given no colour follows the theme's link colour.
    m_terminology =
        new SettingsItem(SettingsItem::Kind::action, QStringLiteral("settings-terminology"),
                         kSettingsBook, std::nullopt);
    m_floating =
        new SettingsItem(SettingsItem::Kind::toggle, QStringLiteral("settings-auto-floating"),
                         std::nullopt, std::nullopt);
    m_captureDiagnostics =
        new SettingsItem(SettingsItem::Kind::action, QStringLiteral("settings-capture-diagnostics"),
                         kSettingsStethoscope, std::nullopt);
    m_consent =
        new SettingsItem(SettingsItem::Kind::action, QStringLiteral("settings-processing-consent"),
                         kSettingsShield, std::nullopt);
    m_cancelDeletion =
        new SettingsItem(SettingsItem::Kind::action, QStringLiteral("settings-cancel-deletion"),
                         kSettingsClockBack, kSettingsAmber);
    m_deleteAccount =
        new SettingsItem(SettingsItem::Kind::action, QStringLiteral("settings-delete-account"),
                         kSettingsUserSlash, tokens.danger);
    m_clearData =
        new SettingsItem(SettingsItem::Kind::action, QStringLiteral("settings-clear-all-data"),
                         kSettingsBin, tokens.danger);

    m_languageHeader = buildSectionHeader(QStringLiteral("settings-language-header"));
    auto* language = new QWidget;
    auto* languageColumn = new QVBoxLayout(language);
    languageColumn->setContentsMargins(12, 4, 12, 12);
    languageColumn->addWidget(m_languageHeader);
    languageColumn->addWidget(new LanguageSelector(container));

    auto* column = new QWidget;
    // Caps the column on wide windows. It alone has a stretch factor, so it grows first, and the
    // space beyond the cap goes to the two stretches beside it, which keeps it centred.
    column->setMaximumWidth(kMaximumCardWidth);
    auto* cards = new QVBoxLayout(column);
    cards->setSpacing(16);
    cards->addWidget(
        buildSectionCard(QStringLiteral("settings-interface"), &m_interfaceTitle, {language}));
    cards->addWidget(buildSectionCard(QStringLiteral("settings-transcription"),
                                      &m_transcriptionTitle,
                                      {m_terminology, m_floating, m_captureDiagnostics}));
    cards->addWidget(buildSectionCard(QStringLiteral("settings-data"), &m_dataTitle,
                                      {new DirectDiagnosticsSetting(container), m_consent}));
    cards->addWidget(buildSectionCard(QStringLiteral("settings-danger"), &m_dangerTitle,
                                      {m_cancelDeletion, m_deleteAccount, m_clearData}));
    // The update panel may be null, which buildSectionCard accepts and leaves out.
    cards->addWidget(buildSectionCard(QStringLiteral("settings-about"), &m_aboutTitle,
                                      {buildVersionInfoItem(), buildUpdatePanel()}));
    cards->addStretch();
    auto* page = new QWidget;
    auto* centred = new QHBoxLayout(page);
    centred->addStretch();
    centred->addWidget(column, 1);
    centred->addStretch();
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("settings-content"));
    // Makes the page follow the width of the viewport; otherwise it would keep its own size and
    // the centring would have no effect.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(page);
    m_content = scroll;

    m_spinner = new QWidget;
    m_spinner->setObjectName(QStringLiteral("settings-busy"));
    auto* spinnerLayout = new QVBoxLayout(m_spinner);
    spinnerLayout->addStretch();
    spinnerLayout->addWidget(new ProgressSpinner(false), 0, Qt::AlignCenter);
    m_cancelSignIn = new QPushButton;
    m_cancelSignIn->setObjectName(QStringLiteral("settings-cancel-sign-in"));
    // Starts hidden; present() shows it only while a provider sign-in is running.
    m_cancelSignIn->hide();
    spinnerLayout->addWidget(m_cancelSignIn, 0, Qt::AlignCenter);
    spinnerLayout->addStretch();
    connect(m_cancelSignIn, &QPushButton::clicked, this,
            [this] { m_state->cancelProviderSignIn(); });
    // Both base pages must be in the stack before present() runs, because setCurrentWidget accepts
    // only widgets the layout already holds.
    m_stack = new QStackedLayout(this);
    m_stack->addWidget(m_spinner);
    m_stack->addWidget(m_content);

    // The slot can't wait for a coroutine, so the task is handed to runDetached with a label, as
    // for the other rows. The switch is set from the state again at the next present().
    connect(m_floating->toggle(), &SettingsSwitch::clicked, this, [this](bool value) {
        runDetached(m_state->toggleAutoEnterFloatingMode(value),
                    QStringLiteral("Floating mode setting"));
    });
    connect(m_terminology, &QAbstractButton::clicked, this, &SettingsScreen::openTerminology);
    connect(m_captureDiagnostics, &QAbstractButton::clicked, this, [this] {
        runDetached(CaptureDiagnosticsDialog::show(this, m_container),
                    QStringLiteral("Capture diagnostics"));
    });
    connect(m_consent, &QAbstractButton::clicked, this, [this] {
        runDetached(m_state->showProcessingConsentSettings(), QStringLiteral("Consent settings"));
    });
    connect(m_cancelDeletion, &QAbstractButton::clicked, this, [this] {
        runDetached(m_state->cancelScheduledDeletion(), QStringLiteral("Deletion cancellation"));
    });
    connect(m_deleteAccount, &QAbstractButton::clicked, this,
            [this] { runDetached(m_state->deleteAccount(), QStringLiteral("Account deletion")); });
    connect(m_clearData, &QAbstractButton::clicked, this,
            [this] { runDetached(m_state->clearAllData(), QStringLiteral("Clear all data")); });
    // The one link from state to view: whatever the state changes, the whole page is brought up to
    // date by present() and not value by value.
    connect(m_state, &SettingsScreenState::changed, this, &SettingsScreen::present);

    // Comes after all widgets have been built, since its callback runs retranslate and present,
    // which use nearly all of them. The two explicit calls below give the page its first texts and
    // values without relying on that callback.
    watchDeletionRequest();
    retranslate();
    present();
}

SettingsScreen::~SettingsScreen() = default;

QLabel* SettingsScreen::buildSectionHeader(const QString& objectName) {
    auto* header = new QLabel;
    header->setObjectName(objectName);
    header->setTextFormat(Qt::PlainText);
    QFont font = header->font();
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    header->setFont(font);
    return header;
}

// Creates a framed card, writes its title label to the caller's pointer and stacks the items below
// it. The title stays empty until retranslate sets it, so each title pointer must have been filled
// here before that first runs.
QWidget* SettingsScreen::buildSectionCard(const QString& objectName, QLabel** title,
                                          const QList<QWidget*>& items) {
    auto* card = new QFrame;
    card->setObjectName(objectName);
    card->setFrameShape(QFrame::StyledPanel);
    *title = new QLabel(card);
    (*title)->setObjectName(objectName + QStringLiteral("-title"));
    (*title)->setTextFormat(Qt::PlainText);
    QFont font = (*title)->font();
    font.setPixelSize(16);
    font.setWeight(QFont::DemiBold);
    (*title)->setFont(font);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(4, 12, 4, 8);
    layout->setSpacing(0);
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(12, 0, 12, 6);
    titleRow->addWidget(*title);
    layout->addLayout(titleRow);
    for (QWidget* item : items) {
        // A null item stands for a part that couldn't be built and is skipped, so callers can pass
        // a builder's result on unchecked.
        if (item) {
            layout->addWidget(item);
        }
    }
    return card;
}

QWidget* SettingsScreen::buildVersionInfoItem() {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("settings-version-row"));
    auto* icon = new QLabel(row);
    icon->setPixmap(IconFont::pixmap(kSettingsDevices, 16, OrvantaTokens::of(this).link));
    icon->setFixedSize(28, 28);
    icon->setAlignment(Qt::AlignCenter);
    m_versionLabel = new QLabel(row);
    m_versionLabel->setObjectName(QStringLiteral("settings-version-label"));
    m_version = new QLabel(row);
    m_version->setObjectName(QStringLiteral("settings-version"));
    // Lets the user mark the version with the mouse and copy it.
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    for (QLabel* label : {m_versionLabel, m_version}) {
        label->setTextFormat(Qt::PlainText);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_versionLabel);
    texts->addWidget(m_version);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(12);
    layout->addWidget(icon);
    layout->addLayout(texts, 1);
    return row;
}

// Returns the panel, or null when its constructor throws a std::exception, so that a missing
// updater costs the page one row and not the whole screen.
QWidget* SettingsScreen::buildUpdatePanel() {
    try {
        // The callback holds the state through a QPointer and captures no this pointer, so a call
        // that comes after the state is gone does nothing.
        return new NativeDesktopUpdateSettings(m_container, true, [state = QPointer(m_state)] {
            if (state) {
                runDetached(state->handleManualNativeDownload(), QStringLiteral("Manual download"));
            }
        });
    } catch (const std::exception& error) {
        // The updater lives in the host; without its channels there is nothing to show.
        qCWarning(lcAppStartup) << "settings without the update panel:" << error.what();
        return nullptr;
    }
}

// Keeps m_activeRequest in step with the provider. The subscription is stored in a member, and the
// callback uses this object directly, so it must not run once the screen is destroyed.
void SettingsScreen::watchDeletionRequest() {
    m_deletionRequest = m_container.listen(
        activeAccountDeletionRequestProvider,
        [this](
            const toolkit::state::AsyncValue<std::optional<AccountDeletionRequestResult>>& answer) {
            // While the cell reloads its last answer stands; a failed answer shows no request.
            if (answer.isLoading()) {
                return;
            }
            const auto* request = answer.valueOrNull();
            // Folds two cases into one: no value at all, and a value that says there is no
            // request. Either way the optional ends up empty, and present() hides the cancellation
            // row.
            m_activeRequest = request ? *request : std::nullopt;
            // Both calls are needed: the first writes the scheduled time into the row's subtitle,
            // the second decides whether the row is visible.
            retranslate();
            present();
        },
        true);
}

void SettingsScreen::openTerminology() {
    // A page of its own over the settings, with its own title bar and a way back.
    auto* page = new TerminologyScreen(m_container, false);
    m_pushed = page;
    // Must happen before present(), which makes the page current and can do so only for a page
    // already in the stack.
    m_stack->addWidget(page);
    connect(page, &TerminologyScreen::backRequested, this, [this, page] {
        m_stack->removeWidget(page);
        page->deleteLater();
        present();
    });
    present();
}

// Copies the state into the widgets. It keeps nothing of its own and can be called at any time
// after construction, as often as needed.
void SettingsScreen::present() {
    // An opened page wins over the spinner, and the spinner over the settings. If an action turns
    // busy while the terminology page is open, that page stays in front.
    m_stack->setCurrentWidget(m_pushed ? m_pushed.data()
                                       : (m_state->busy() ? m_spinner : m_content));
    m_floating->toggle()->setChecked(m_state->autoEnterFloatingMode());
    m_version->setText(m_state->appVersion());
    m_cancelDeletion->setVisible(m_activeRequest.has_value());
    // The button sits on the spinner page, so it can be seen only while that page is in front,
    // even when this makes it visible.
    m_cancelSignIn->setVisible(m_state->providerSignInRunning());
}

void SettingsScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Only the texts depend on the language, so present() isn't needed here.
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

// Sets every translated text of the page, at the start, on a language change and when the deletion
// request changes. A new label needs its text here, or it stays blank.
void SettingsScreen::retranslate() {
    // Both helpers take an English and a Chinese text as UTF-8 and differ only in the L10n
    // function that chooses between them.
    const auto table = [this](const char* en, const char* zh) {
        return L10n::pickFor(this, QString::fromUtf8(en), QString::fromUtf8(zh));
    };
    const auto literal = [this](const char* en, const char* zh) {
        return L10n::pickForLocaleOf(this, QString::fromUtf8(en), QString::fromUtf8(zh));
    };
    m_interfaceTitle->setText(table("Interface Settings", "界面设置"));
    m_languageHeader->setText(table("Interface Language", "界面语言"));
    m_transcriptionTitle->setText(table("Transcription Settings", "转录设置"));
    m_dataTitle->setText(table("Data Settings", "数据设置"));
    m_dangerTitle->setText(literal("Danger zone", "谨慎操作"));
    m_aboutTitle->setText(table("About App", "关于应用"));
    m_cancelSignIn->setText(table("Cancel", "取消"));
    m_versionLabel->setText(table("Current Version", "当前版本"));
    m_terminology->setTexts(literal("Terminology presets", "术语预设"),
                            literal("Source terms, translations and direction; apply at the next "
                                    "Start",
                                    "源词、译法和翻译方向；下次开始时应用"));
    m_floating->setTexts(
        table("Auto Enter Floating Mode", "自动进入悬浮模式"),
        table("Automatically enter floating subtitle mode when starting transcription",
              "开始转录时自动进入悬浮字幕模式"));
    m_captureDiagnostics->setTexts(
        literal("Capture and permission diagnostics", "采集与权限诊断"),
        literal("Read the running copy, permission preflight and recent capture failure",
                "只读检查运行副本、权限预检及最近的采集失败"));
    m_consent->setTexts(literal("Processing consent", "第三方处理同意"),
                        literal("Review separate permissions for live audio and AI summaries",
                                "查看实时音频与 AI 总结的独立授权"));
    // The request is tested before its date is read. A dash stands in when there is no request,
    // where the row is hidden anyway, or when the request carries no date.
    const QString scheduled =
        m_activeRequest && m_activeRequest->scheduledDisableAt
            ? SettingsScreenState::formatLocalTime(*m_activeRequest->scheduledDisableAt)
            : QStringLiteral("-");
    // The subtitle is put together from label and time, so it has to be rebuilt whenever either
    // the language or the request changes.
    m_cancelDeletion->setTexts(literal("Cancel account deletion", "取消账号删除计划"),
                               literal("Scheduled deactivation: ", "计划停用时间：") + scheduled);
    m_deleteAccount->setTexts(
        literal("Delete Account", "删除账户"),
        literal("A deleted account can be recovered within 7 days", "删除后的账户可在 7 天内恢复"));
    m_clearData->setTexts(
        table("Clear All Data", "清除所有数据"),
        table("Delete all saved login information and settings", "删除所有保存的登录信息和设置"));
}
