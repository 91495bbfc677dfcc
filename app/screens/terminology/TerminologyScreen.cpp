/*
 * Lists the signed-in user's terminology presets and lets them be added, edited and deleted. A
 * change of the sign-in state reaches watchUser(), which follows the preset provider of that user;
 * each value from it goes to present(), which picks the loading, error or list page. Edits and
 * deletions never touch the list on screen: they queue a write, then invalidate the provider, and
 * the reload redraws the rows. The queue is shared through the container, so writes started from
 * different screens cannot interleave.
 */
#include "app/screens/terminology/TerminologyScreen.h"

#include "app/core/DetachedTask.h"
#include "app/core/LanguageSupport.h"
#include "app/design_system/ButtonVariant.h"
#include "app/design_system/HistoryIcons.h"
#include "app/design_system/IconFont.h"
#include "app/design_system/OrvantaTokens.h"
#include "app/gen_l10n/AppLocalizations.h"
#include "app/providers/AuthProviders.h"
#include "app/providers/LocaleNotifier.h"
#include "app/providers/TerminologyProviders.h"
#include "app/screens/settings/SettingsItem.h"
#include "app/screens/terminology/PresetEditor.h"
#include "app/widgets/ProgressSpinner.h"
#include "app/widgets/SnackBar.h"
#include "toolkit/async/SerialChain.h"
#include "toolkit/state/ProviderContainer.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// One write at a time for all screens of the run.
const toolkit::state::Provider<std::shared_ptr<toolkit::SerialChain>> presetWriteChainProvider(
    [](toolkit::state::Ref&) { return std::make_shared<toolkit::SerialChain>(); },
    QStringLiteral("presetWriteChainProvider"));

// Replaces (at the end) or removes one preset in the list as stored now.
QCoro::Task<bool> writePresetChange(std::shared_ptr<TerminologyStore> store, QString userId,
                                    std::optional<TerminologyPreset> saved, QString removedId) {
    // The list is loaded inside the queued step and not taken from the screen. A write that waited
    // behind another therefore builds on that one's result instead of overwriting it with an older
    // list.
    QList<TerminologyPreset> presets = co_await store->load(userId);
    const QString id = saved ? saved->id : removedId;
    // Editing b in a, b, c leaves a, c and then appends the new b, giving a, c, b. A new preset
    // matches no id, so nothing is removed, and deleting an id that is already gone saves the list
    // unchanged.
    presets.removeIf([&id](const TerminologyPreset& preset) { return preset.id == id; });
    if (saved) {
        presets.append(*saved);
    }
    co_await store->save(userId, presets);
    co_return true;
}

} // namespace

TerminologyScreen::TerminologyScreen(toolkit::state::ProviderContainer& container, bool embedded,
                                     QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_embedded(embedded)
    , m_explanation(new QLabel)
    , m_body(new QStackedLayout)
    , m_loading(new QWidget)
    , m_error(new QLabel)
    , m_listPage(new QWidget)
    , m_list(new QVBoxLayout)
    , m_content(new QWidget(this)) {
    setObjectName(QStringLiteral("terminology-screen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // An embedded screen has no title bar, so m_title stays null there and retranslate() has to
    // check it.
    if (!embedded) {
        auto* bar = new QHBoxLayout;
        auto* back = new QToolButton(this);
        back->setObjectName(QStringLiteral("terminology-back"));
        back->setText(QStringLiteral("←"));
        m_title = new QLabel(this);
        m_title->setObjectName(QStringLiteral("terminology-title"));
        QFont font = m_title->font();
        font.setPixelSize(18);
        font.setWeight(QFont::DemiBold);
        m_title->setFont(font);
        bar->setContentsMargins(16, 12, 16, 12);
        bar->addWidget(back);
        bar->addWidget(m_title, 1);
        layout->addLayout(bar);
        connect(back, &QToolButton::clicked, this, &TerminologyScreen::backRequested);
    }
    layout->addWidget(m_content, 1);

    m_explanation->setObjectName(QStringLiteral("terminology-explanation"));
    m_error->setObjectName(QStringLiteral("terminology-error"));
    for (QLabel* label : {m_explanation, m_error}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
    }
    m_error->setAlignment(Qt::AlignCenter);
    auto* loadingLayout = new QVBoxLayout(m_loading);
    loadingLayout->addWidget(new ProgressSpinner(false), 0, Qt::AlignCenter);
    auto* listHost = new QWidget;
    auto* listColumn = new QVBoxLayout(listHost);
    // The list lines up with the explanation above it.
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->addLayout(m_list);
    listColumn->addStretch();
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(listHost);
    auto* listLayout = new QVBoxLayout(m_listPage);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->addWidget(scroll);
    m_body->addWidget(m_loading);
    m_body->addWidget(m_error);
    m_body->addWidget(m_listPage);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(16, 8, 16, 8);
    column->addWidget(m_explanation);
    column->addLayout(m_body, 1);

    m_auth = m_container.listen(authStatusProvider, [this](const auto&) { watchUser(); });
    // The subscription above serves later sign-in changes; this call sets up the screen for the
    // user of the moment.
    watchUser();
}

TerminologyScreen::~TerminologyScreen() = default;

bool TerminologyScreen::chinese() const {
    return m_container.read(localeProvider).isChinese();
}

QString TerminologyScreen::pick(const char* en, const char* zh) const {
    return QString::fromUtf8(chinese() ? zh : en);
}

// Runs again on each sign-in change. Assigning m_presets replaces the subscription to the previous
// user's list, so the screen follows one account at a time; without a user the content is hidden
// and nothing is followed.
void TerminologyScreen::watchUser() {
    m_userId = m_container.notifier(authStateNotifierProvider).userId();
    m_content->setVisible(m_userId.has_value());
    retranslate();
    if (!m_userId) {
        m_presets = {};
        return;
    }
    m_presets = m_container.listen(
        terminologyPresetsProvider(*m_userId),
        [this](const toolkit::state::AsyncValue<QList<TerminologyPreset>>& presets) {
            present(presets);
        },
        true);
}

// The order of the checks matters: loading wins over an error, and the value is dereferenced only
// after both are ruled out. On those two early returns the old rows stay in the hidden list page
// until the next value replaces them.
void TerminologyScreen::present(
    const toolkit::state::AsyncValue<QList<TerminologyPreset>>& presets) {
    if (presets.isLoading()) {
        m_body->setCurrentWidget(m_loading);
        return;
    }
    if (presets.hasError()) {
        m_body->setCurrentWidget(m_error);
        return;
    }
    // takeAt hands over the layout item but not its widget, so both are deleted here. The "New
    // preset" button sits in the same layout and is therefore rebuilt with the rows.
    while (QLayoutItem* item = m_list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const AppLocalizations* texts = AppLocalizations::of(this);
    const LanguageSupport& languages = LanguageSupport::instance();
    for (const TerminologyPreset& preset : *presets.valueOrNull()) {
        auto* row = new SettingsItem(SettingsItem::Kind::action,
                                     QStringLiteral("terminology-preset-") + preset.id,
                                     std::nullopt, std::nullopt);
        row->setTexts(preset.name, languages.getDisplayName(preset.sourceLanguage, texts) +
                                       QStringLiteral(" → ") +
                                       languages.getDisplayName(preset.targetLanguage, texts) +
                                       QStringLiteral(" · ") +
                                       QString::number(preset.phrases.size()));
        auto* remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("terminology-delete-") + preset.id);
        remove->setAutoRaise(true);
        remove->setIcon(IconFont::icon(HistoryIcons::bin, 16, OrvantaTokens::of(this).danger));
        remove->setToolTip(pick("Delete preset", "删除预设"));
        if (auto* line = qobject_cast<QHBoxLayout*>(row->layout())) {
            // Inserts before the row's last item, so that item stays at the right edge.
            line->insertWidget(line->count() - 1, remove);
        }
        connect(row, &QAbstractButton::clicked, this,
                [this, preset] { runDetached(editPreset(preset), QStringLiteral("Preset edit")); });
        const QString id = preset.id;
        connect(remove, &QToolButton::clicked, this,
                [this, id] { runDetached(deletePreset(id), QStringLiteral("Preset delete")); });
        m_list->addWidget(row);
    }
    auto* add = new QPushButton(QStringLiteral("+ ") + pick("New preset", "新建预设"));
    add->setObjectName(QStringLiteral("terminology-new"));
    setButtonVariant(add, ButtonVariant::filled);
    connect(add, &QPushButton::clicked, this,
            [this] { runDetached(editPreset(std::nullopt), QStringLiteral("Preset edit")); });
    m_list->addWidget(add, 0, Qt::AlignLeft);
    m_body->setCurrentWidget(m_listPage);
}

QCoro::Task<void> TerminologyScreen::editPreset(std::optional<TerminologyPreset> preset) {
    QPointer<TerminologyScreen> self(this);
    // Taken before the first wait: after it the screen may be gone, and m_container could no
    // longer be reached through it.
    toolkit::state::ProviderContainer* container = &m_container;
    // The user is remembered before the dialog opens and compared once it closes. If another
    // account signed in meanwhile, or nobody is signed in, the edit is dropped and cannot land in
    // the wrong account's list.
    const std::optional<QString> builtFor = m_userId;
    const std::optional<TerminologyPreset> edited =
        co_await PresetEditor::ask(this, std::move(preset), chinese());
    if (!edited || !self || !builtFor ||
        container->notifier(authStateNotifierProvider).userId() != builtFor) {
        co_return;
    }
    auto store = container->read(terminologyStoreProvider);
    const QString userId = *builtFor;
    const TerminologyPreset saved = *edited;
    // Captures copies and never the screen, so a write still waiting in the queue completes even
    // when the screen is closed.
    std::function<QCoro::Task<bool>()> write = [store, userId, saved] {
        return writePresetChange(store, userId, saved, QString());
    };
    try {
        // From here on the screen is needed only for the failure message. The write and the
        // invalidation go through the container, so other listeners of this user's presets see the
        // change too.
        co_await container->read(presetWriteChainProvider)->enqueue(write);
        container->invalidate(terminologyPresetsProvider(userId));
    } catch (const std::exception&) {
        if (self) {
            showFailure("Could not save this preset. Try again.", "预设保存失败，请重试。");
        }
    }
}

QCoro::Task<void> TerminologyScreen::deletePreset(QString presetId) {
    QPointer<TerminologyScreen> self(this);
    toolkit::state::ProviderContainer* container = &m_container;
    const std::optional<QString> builtFor = m_userId;
    // Checked before anything is queued, as no dialog lies in between. From then on the write is
    // bound to the userId copied below, whoever signs in later.
    if (!builtFor || container->notifier(authStateNotifierProvider).userId() != builtFor) {
        co_return;
    }
    auto store = container->read(terminologyStoreProvider);
    const QString userId = *builtFor;
    std::function<QCoro::Task<bool>()> write = [store, userId, presetId] {
        return writePresetChange(store, userId, std::nullopt, presetId);
    };
    try {
        co_await container->read(presetWriteChainProvider)->enqueue(write);
        // Happens only after the write succeeded, so a failed deletion keeps the selection. A
        // selection of another preset is left alone; without this step the selected id would point
        // to a preset that no longer exists.
        if (container->read(selectedTerminologyPresetProvider) == presetId) {
            container->set(selectedTerminologyPresetProvider, std::nullopt);
        }
        container->invalidate(terminologyPresetsProvider(userId));
    } catch (const std::exception&) {
        if (self) {
            showFailure("Could not delete preset. Try again.", "删除预设失败，请重试。");
        }
    }
}

void TerminologyScreen::showFailure(const char* en, const char* zh) {
    SnackBar::show(this, pick(en, zh));
}

void TerminologyScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        if (m_userId) {
            // The row texts and language names are fixed when the rows are built, so a language
            // change rebuilds the page from the provider's current value.
            present(m_container.read(terminologyPresetsProvider(*m_userId)));
        }
    }
}

void TerminologyScreen::retranslate() {
    // Null when the screen is embedded.
    if (m_title) {
        m_title->setText(pick("Terminology presets", "术语预设"));
    }
    m_explanation->setText(pick("Presets stay on this device for your account. Apply a direction "
                                "at Start; an active meeting keeps its original configuration.",
                                "预设保存在本机当前账号下。开始时应用于指定方向；已开始的会议保持"
                                "原配置。"));
    m_error->setText(pick("Could not read presets.", "无法读取预设。"));
}
