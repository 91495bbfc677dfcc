/*
 * Shows one history entry and swaps the part under its header as the signed-in user and the loaded
 * snapshot change. A change of the sign-in status runs followUser(), which picks the page and, for
 * the entry's owner, subscribes to the snapshot; each value then goes to showBody(), which builds
 * a spinner, a failure note, the full texts or the session view. Every such swap passes through
 * replaceBody(), so at most one body is current. Deletion runs as a detached coroutine that may
 * outlive the widget.
 */
#include "app/screens/history/HistoryDetailScreen.h"

#include "app/core/DetachedTask.h"
#include "app/design_system/HistoryIcons.h"
#include "app/design_system/OrvantaTokens.h"
#include "app/providers/AuthProviders.h"
#include "app/providers/HistoryProviders.h"
#include "app/screens/history/HistoryFormat.h"
#include "app/screens/history/HistoryLegacyView.h"
#include "app/screens/history/HistorySessionView.h"
#include "app/widgets/FlowLayout.h"
#include "app/widgets/ProgressSpinner.h"
#include "app/widgets/SnackBar.h"
#include "toolkit/state/ProviderContainer.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

// The header's widgets take m_content as their parent while the members are being initialised, so
// m_content has to stay declared before them. The two pages start without a parent and are owned
// by the stack once added to it.
HistoryDetailScreen::HistoryDetailScreen(toolkit::state::ProviderContainer& container,
                                         HistoryEntry entry, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_entry(std::move(entry))
    , m_pages(new QStackedWidget(this))
    , m_foreign(new QLabel)
    , m_content(new QWidget)
    , m_back(new QPushButton(m_content))
    , m_summaryLine(new QLabel(m_content))
    , m_copy(new QToolButton(m_content))
    , m_delete(new QToolButton(m_content)) {
    setObjectName(QStringLiteral("history-detail"));
    const OrvantaTokens tokens = OrvantaTokens::of(parent);
    m_foreign->setObjectName(QStringLiteral("history-detail-foreign"));
    m_foreign->setAlignment(Qt::AlignCenter);
    m_foreign->setWordWrap(true);

    m_back->setObjectName(QStringLiteral("history-detail-back"));
    m_back->setFlat(true);
    m_back->setIcon(IconFont::icon(HistoryIcons::back, 14, tokens.link));
    connect(m_back, &QPushButton::clicked, this, &HistoryDetailScreen::back);
    m_summaryLine->setObjectName(QStringLiteral("history-detail-line"));
    m_summaryLine->setTextFormat(Qt::PlainText);
    m_summaryLine->setText(
        HistoryFormat::startTime(m_entry.startTime) + QStringLiteral(" · ") +
        HistoryFormat::languagePair(m_entry.sourceLanguage, m_entry.targetLanguage));
    QPalette secondary = m_summaryLine->palette();
    secondary.setColor(QPalette::WindowText, tokens.textSecondary);
    m_summaryLine->setPalette(secondary);
    m_copy->setObjectName(QStringLiteral("history-detail-copy"));
    m_copy->setAutoRaise(true);
    m_copy->setIcon(IconFont::icon(HistoryIcons::copy, 16, tokens.textSecondary));
    connect(m_copy, &QToolButton::clicked, this, &HistoryDetailScreen::copy);
    m_delete->setObjectName(QStringLiteral("history-detail-delete"));
    m_delete->setAutoRaise(true);
    m_delete->setIcon(IconFont::icon(HistoryIcons::bin, 16, tokens.danger));
    connect(m_delete, &QToolButton::clicked, this, &HistoryDetailScreen::requestDelete);

    auto* header = new QWidget(m_content);
    auto* headerRow = new FlowLayout(12, 8, header);
    headerRow->setContentsMargins(16, 16, 16, 16);
    headerRow->addWidget(m_back);
    headerRow->addWidget(m_summaryLine);
    headerRow->addWidget(m_copy);
    headerRow->addWidget(m_delete);
    auto* contentLayout = new QVBoxLayout(m_content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    contentLayout->addWidget(header);

    m_pages->addWidget(m_foreign);
    m_pages->addWidget(m_content);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pages);
    // The texts are set before any body exists, which is why retranslate() checks for one. The
    // last call then handles the current user at once instead of waiting for the status to change.
    retranslate();
    m_auth = container.listen(authStatusProvider, [this](const AuthStatus&) { followUser(); });
    followUser();
}

HistoryDetailScreen::~HistoryDetailScreen() = default;

// Matches the screen to the signed-in user. It is safe to call repeatedly: status changes that
// keep the same user leave an existing body, and whatever the user was doing in it, untouched.
void HistoryDetailScreen::followUser() {
    const std::optional<QString> userId = m_container.notifier(authStateNotifierProvider).userId();
    if (userId == m_userId && m_body) {
        return;
    }
    m_userId = userId;
    // The old subscription ends before its body goes, so a snapshot read for the previous user
    // cannot fill the screen again.
    m_snapshot = {};
    replaceBody(nullptr);
    if (!userId || *userId != m_entry.userId) {
        // Nothing of another account's entry is read or shown.
        m_pages->setCurrentWidget(m_foreign);
        return;
    }
    m_pages->setCurrentWidget(m_content);
    // The key holds both the entry and the user, so what is read belongs to this pair.
    m_snapshot = m_container.listen(
        captionHistoryProvider({m_entry.id, *userId}),
        [this](const toolkit::state::AsyncValue<std::optional<CaptionHistorySnapshot>>& value) {
            showBody(value);
        },
        true);
}

// Builds the body that fits the state of the value. Loading and error are ruled out first, because
// only then is there a value to read; that value may itself be empty.
void HistoryDetailScreen::showBody(
    const toolkit::state::AsyncValue<std::optional<CaptionHistorySnapshot>>& value) {
    if (value.isLoading()) {
        auto* spinner = new QWidget;
        auto* centred = new QVBoxLayout(spinner);
        // Created without a parent; the layouts take these widgets over when they are added.
        centred->addWidget(new ProgressSpinner(false), 0, Qt::AlignCenter);
        spinner->setObjectName(QStringLiteral("history-detail-loading"));
        replaceBody(spinner);
        return;
    }
    if (value.hasError()) {
        auto* failed = new QWidget;
        failed->setObjectName(QStringLiteral("history-detail-failed"));
        auto* message = new QLabel(failed);
        message->setObjectName(QStringLiteral("history-detail-failed-note"));
        auto* retry = new QPushButton(failed);
        retry->setObjectName(QStringLiteral("history-detail-retry"));
        retry->setFlat(true);
        // The key is copied into the handler, so a retry asks for the entry and user this failure
        // belongs to, whatever m_userId holds by then.
        const CaptionHistoryKey key{m_entry.id, m_userId.value_or(QString())};
        connect(retry, &QPushButton::clicked, this,
                [this, key] { m_container.invalidate(captionHistoryProvider(key)); });
        auto* column = new QVBoxLayout(failed);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(message, 0, Qt::AlignHCenter);
        column->addWidget(retry, 0, Qt::AlignHCenter);
        // The entry's own full texts do not depend on the snapshot, so they stay readable below
        // the note.
        column->addWidget(new HistoryLegacyView(m_container, m_entry, failed), 1);
        replaceBody(failed);
        // The note and the button were created without text. retranslate() finds them by object
        // name inside m_body, so it has to run after the body was replaced.
        retranslate();
        return;
    }
    const std::optional<CaptionHistorySnapshot>& snapshot = value.value();
    // The load succeeded but there is no snapshot for this entry: show its stored full texts
    // without a failure note.
    if (!snapshot) {
        replaceBody(new HistoryLegacyView(m_container, m_entry, m_content));
        return;
    }
    replaceBody(new HistorySessionView(m_container, m_entry, *snapshot, m_content));
}

// Makes the given widget the current body and retires the old one; null just leaves the space
// under the header empty.
void HistoryDetailScreen::replaceBody(QWidget* body) {
    if (m_body) {
        // Deletion waits for the event loop, because the call may come from a click on a button
        // inside the old body. Hiding it at once keeps two bodies from showing together until
        // then.
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = body;
    if (body) {
        // The constructor gave m_content a QVBoxLayout, so the cast holds. It is needed for the
        // stretch argument, which gives the body all the height the header leaves.
        static_cast<QVBoxLayout*>(m_content->layout())->addWidget(body, 1);
    }
}

void HistoryDetailScreen::back() {
    // In this order there is no moment in which the detail pane is chosen without an entry.
    m_container.set(historyContentStateProvider, HistoryContentState::list);
    m_container.set(selectedHistoryEntryProvider, std::nullopt);
}

// Takes the full texts from the entry itself, so the result is the same whether or not the
// snapshot has loaded.
QString HistoryDetailScreen::clipboardText() const {
    return HistoryFormat::pick(this, "Original", "原文") + QLatin1Char('\n') +
           m_entry.originalText + QStringLiteral("\n\n") +
           HistoryFormat::pick(this, "Translation", "译文") + QLatin1Char('\n') +
           m_entry.translatedText;
}

void HistoryDetailScreen::copy() {
    QGuiApplication::clipboard()->setText(clipboardText());
    SnackBar::show(this, HistoryFormat::pick(this, "Full meeting copied", "完整内容已复制"));
}

// Opens the confirmation without blocking and returns; the answer arrives later through the box's
// signal. The user is remembered here for comparison at that time, and with nobody signed in a
// confirmation deletes nothing.
void HistoryDetailScreen::requestDelete() {
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("history-delete-dialog"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(HistoryFormat::pick(this, "Delete meeting history", "删除会议历史"));
    box->setText(HistoryFormat::pick(this,
                                     "This removes this meeting’s local full text, segments and "
                                     "summaries. This cannot be undone.",
                                     "这将删除本机此会议的全文、段落和总结。无法撤销。"));
    box->addButton(HistoryFormat::pick(this, "Cancel", "取消"), QMessageBox::RejectRole)
        ->setObjectName(QStringLiteral("history-delete-cancel"));
    QPushButton* yes =
        box->addButton(HistoryFormat::pick(this, "Delete", "删除"), QMessageBox::AcceptRole);
    yes->setObjectName(QStringLiteral("history-delete-confirm"));
    yes->setDefault(true);
    const std::optional<QString> builtFor = m_userId;
    connect(box, &QMessageBox::buttonClicked, this,
            [this, yes, builtFor](QAbstractButton* clicked) {
                // Another user signed in meanwhile: the answer no longer applies.
                if (clicked == yes && builtFor &&
                    m_container.notifier(authStateNotifierProvider).userId() == builtFor) {
                    runDetached(deleteConfirmed(), QStringLiteral("history deletion"));
                }
            });
    box->open();
}

// Deletes the entry and leaves the screen if that worked. The user may close the screen during the
// wait, so the id and the container are copied to locals and the members are not touched before
// the guard is checked.
QCoro::Task<void> HistoryDetailScreen::deleteConfirmed() {
    QPointer<HistoryDetailScreen> self(this);
    const qint64 id = m_entry.id;
    toolkit::state::ProviderContainer& container = m_container;
    auto task = container.notifier(historyNotifierProvider).deleteHistory(id);
    co_await std::move(task);
    if (!self) {
        co_return;
    }
    const auto& entries = container.notifier(historyNotifierProvider).state().entries;
    // The list decides whether the deletion took effect: if it still holds the id, the screen
    // stays open on the entry.
    if (std::none_of(entries.begin(), entries.end(),
                     [id](const HistoryEntry& entry) { return entry.id == id; })) {
        back();
    }
}

void HistoryDetailScreen::retranslate() {
    m_foreign->setText(HistoryFormat::pick(this, "This history belongs to another account.",
                                           "当前账号无法查看此历史。"));
    m_back->setText(HistoryFormat::pick(this, "Back to List", "返回列表"));
    m_copy->setToolTip(HistoryFormat::pick(this, "Copy full meeting", "复制完整会议"));
    m_delete->setToolTip(HistoryFormat::pick(this, "Delete", "删除"));
    // Only the failure body is translated from here; for a body without these names the lookups
    // find nothing.
    if (m_body) {
        if (auto* note = m_body->findChild<QLabel*>(QStringLiteral("history-detail-failed-note"))) {
            note->setText(HistoryFormat::pick(this,
                                              "Segments could not load. Full text is retained.",
                                              "段落无法读取，全文仍保留。"));
        }
        if (auto* retry = m_body->findChild<QPushButton*>(QStringLiteral("history-detail-retry"))) {
            retry->setText(HistoryFormat::pick(this, "Retry", "重试"));
        }
    }
}

void HistoryDetailScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}
