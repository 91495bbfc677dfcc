/*
 * Shows the summary of one kind for one history entry as a card and lets the user copy, share,
 * edit or delete it. The subscription made at the end of the constructor hands provider states to
 * present(), which fills the labels and decides which parts are visible. Menu entries and icon
 * buttons meet in runAction(), which reads the summary afresh from the provider before acting.
 * Saving and deleting are coroutines that write through the provider's notifier and check after
 * the wait that the widget still exists. Whether the editor is open is kept here, not in the
 * provider, so setEditing() runs present() again itself.
 */
#include "app/widgets/SummaryResultWidget.h"

#include "app/core/DetachedTask.h"
#include "app/design_system/HistoryIcons.h"
#include "app/design_system/MenuLook.h"
#include "app/design_system/RoundedBox.h"
#include "app/gen_l10n/L10n.h"
#include "app/providers/AISummaryProviders.h"
#include "app/widgets/AISummaryLoadingWidget.h"
#include "app/widgets/FadeInWidget.h"
#include "app/widgets/ScaleInWidget.h"
#include "app/widgets/SlideInWidget.h"
#include "app/widgets/SnackBar.h"
#include "app/widgets/SummaryColours.h"
#include "app/widgets/SummaryEditor.h"
#include "app/widgets/SummaryTypeText.h"
#include "toolkit/state/ProviderContainer.h"

#include <QClipboard>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

// The card menu's entries, in their order.
struct SummaryMenuAction {
    // The key that ties an entry together: it is stored as the menu item's data, compared in
    // runAction() and used by retranslate() to find the item's text. A new entry needs a branch in
    // runAction() too, or choosing it does nothing.
    const char* id;
    const char* english;
    // UTF-8 bytes, so it has to be read with QString::fromUtf8; reading it as Latin-1 would garble
    // the characters.
    const char* chinese;
};
constexpr SummaryMenuAction kSummaryMenuActions[] = {{"edit", "Edit", "编辑"},
                                                     {"copy", "Copy", "复制"},
                                                     {"share", "Share", "分享"},
                                                     {"regenerate", "Regenerate", "重新生成"},
                                                     {"delete", "Delete", "删除"}};

// The parent owns the button. The constructor calls this from its initialiser list, so the parent
// passed in must already have been created there.
QToolButton* summaryIconButton(const QString& name, IconGlyph glyph, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setFixedSize(32, 32);
    button->setIcon(IconFont::icon(glyph, 14, SummaryColours::accent()));
    return button;
}

// A question with Cancel and one confirming button; `onConfirm` runs only for the latter.
void askSummaryQuestion(QWidget* parent, const QString& name, const QString& title,
                        const QString& text, const QString& confirm, const QColor& colour,
                        std::function<void()> onConfirm) {
    // Allocated on the heap because the box outlives this call: open() returns at once, and
    // WA_DeleteOnClose frees the box when it closes.
    auto* box = new QMessageBox(parent);
    box->setObjectName(name);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(title);
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->addButton(L10n::pickFor(parent, QStringLiteral("Cancel"), QStringLiteral("取消")),
                   QMessageBox::RejectRole)
        ->setObjectName(name + QStringLiteral("-cancel"));
    QPushButton* yes = box->addButton(confirm, QMessageBox::AcceptRole);
    yes->setObjectName(name + QStringLiteral("-confirm"));
    yes->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(colour.name()));
    // The signal comes for Cancel as well, hence the comparison with `yes`. Using `parent` as the
    // context ends the connection when it is destroyed, so a callback that captured the parent's
    // `this` can't run afterwards.
    QObject::connect(box, &QMessageBox::buttonClicked, parent,
                     [yes, onConfirm = std::move(onConfirm)](QAbstractButton* clicked) {
                         if (clicked == yes) {
                             onConfirm();
                         }
                     });
    box->open();
}

} // namespace

// The initialisers build on one another: m_card is the parent of most widgets, and m_editorButtons
// and m_actions are the parents of their own buttons. Members are initialised in the order the
// class declares them, so moving a child's declaration above its parent's would pass an
// uninitialised pointer.
SummaryResultWidget::SummaryResultWidget(toolkit::state::ProviderContainer& container,
                                         qint64 historyId, SummaryType type, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_historyId(historyId)
    , m_type(type)
    , m_card(new RoundedBox(Brightness::light))
    , m_name(new QLabel(m_card))
    , m_menuButton(summaryIconButton(QStringLiteral("summary-menu"), HistoryIcons::menu, m_card))
    , m_loading(new AISummaryLoadingWidget(SummaryTypeText::name(type, parent), m_card))
    , m_text(new QLabel(m_card))
    , m_editor(new SummaryEditor(m_card))
    , m_editorButtons(new QWidget(m_card))
    , m_cancel(new QPushButton(m_editorButtons))
    , m_save(new QPushButton(m_editorButtons))
    , m_actions(new QWidget(m_card))
    , m_length(new QLabel(m_actions))
    , m_copy(summaryIconButton(QStringLiteral("summary-copy"), HistoryIcons::copy, m_actions))
    , m_share(summaryIconButton(QStringLiteral("summary-share"), HistoryIcons::share, m_actions))
    , m_edit(summaryIconButton(QStringLiteral("summary-edit"), HistoryIcons::edit, m_actions)) {
    setObjectName(QStringLiteral("summary-result-") + summaryTypeWireName(type));
    m_card->setObjectName(QStringLiteral("summary-card"));
    m_card->setBox(SummaryColours::card(), SummaryColours::cardBorder(), 1, 12);
    auto* tile = new QLabel(m_card);
    tile->setFixedSize(32, 32);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 8px;").arg(SummaryColours::accent().name()));
    tile->setPixmap(IconFont::pixmap(SummaryTypeText::icon(type), 14, Qt::white));
    m_name->setTextFormat(Qt::PlainText);
    QFont name = m_name->font();
    name.setWeight(QFont::DemiBold);
    m_name->setFont(name);

    auto* menu = new QMenu(m_menuButton);
    for (const SummaryMenuAction& action : kSummaryMenuActions) {
        const QString id = QString::fromLatin1(action.id);
        if (id == QLatin1String("delete")) {
            // The separator is itself an action in the menu, but one without data, which matters
            // to the loop in retranslate().
            menu->addSeparator();
        }
        // Created without text; retranslate() fills it in, so the first language and later changes
        // take the same route.
        QAction* item = menu->addAction(QString());
        item->setData(id);
        item->setObjectName(QStringLiteral("summary-action-") + id);
        if (id == QLatin1String("regenerate")) {
            MenuLook::setTextColour(item, SummaryColours::accent());
        } else if (id == QLatin1String("delete")) {
            MenuLook::setTextColour(item, SummaryColours::danger());
        }
        // `id` is captured by value because it is local to this pass of the loop, while the action
        // can be triggered much later.
        connect(item, &QAction::triggered, this, [this, id] { runAction(id); });
    }
    m_menuButton->setMenu(menu);
    m_menuButton->setPopupMode(QToolButton::InstantPopup);

    m_text->setObjectName(QStringLiteral("summary-text"));
    // Summaries come from the service: plain text only.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_length->setObjectName(QStringLiteral("summary-length"));
    m_cancel->setObjectName(QStringLiteral("summary-edit-cancel"));
    m_save->setObjectName(QStringLiteral("summary-edit-save"));
    m_save->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                                         " border-radius: 8px; padding: 8px; }")
                              .arg(SummaryColours::accent().name()));
    connect(m_cancel, &QPushButton::clicked, this, &SummaryResultWidget::cancelEditing);
    connect(m_save, &QPushButton::clicked, this, &SummaryResultWidget::save);
    connect(m_copy, &QToolButton::clicked, this, [this] { runAction(QStringLiteral("copy")); });
    connect(m_share, &QToolButton::clicked, this, [this] { runAction(QStringLiteral("share")); });
    connect(m_edit, &QToolButton::clicked, this, [this] { runAction(QStringLiteral("edit")); });

    auto* editorRow = new QHBoxLayout(m_editorButtons);
    editorRow->setContentsMargins(0, 0, 0, 0);
    editorRow->addWidget(m_cancel, 1);
    editorRow->addWidget(m_save, 1);
    auto* actionRow = new QHBoxLayout(m_actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->addWidget(m_length);
    actionRow->addStretch();
    actionRow->addWidget(m_copy);
    actionRow->addWidget(m_share);
    actionRow->addWidget(m_edit);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(tile);
    header->addWidget(m_name, 1);
    header->addWidget(m_menuButton);
    // Text, editor and editor buttons share one container so that they slide in as a unit. Adding
    // them to its layout moves them from m_card to this container.
    auto* content = new QWidget(m_card);
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(12);
    contentColumn->addWidget(m_text);
    contentColumn->addWidget(m_editor);
    contentColumn->addWidget(m_editorButtons);
    // The text slides up after the card has grown in, and its actions fade in last.
    m_contentEntrance = new SlideInWidget(content, SlideDirection::bottom, 400ms, 200ms,
                                          QEasingCurve::OutCubic, 50, m_card);
    m_actionsEntrance = new FadeInWidget(m_actions, 400ms, 300ms, QEasingCurve::OutCubic, m_card);
    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    column->addLayout(header);
    column->addWidget(m_loading);
    column->addWidget(m_contentEntrance);
    column->addWidget(m_actionsEntrance);
    auto* entrance =
        new ScaleInWidget(m_card, ScaleInWidget::kDuration, {}, QEasingCurve::OutBack, 0.95, this);
    // Elevation 2: the card rests raised above the page.
    auto* elevation = new QGraphicsDropShadowEffect(entrance);
    elevation->setColor(QColor(0, 0, 0, 56));
    elevation->setOffset(0, 2);
    elevation->setBlurRadius(6);
    entrance->setGraphicsEffect(elevation);
    // The shadow is painted around the card but inside this widget, so the margins make room for
    // it: an offset of 2 plus a blur of 6 reaches at most about 8 pixels down, within the 16 at
    // the bottom.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 0, 3, 16);
    layout->addWidget(entrance);
    // Needs the menu to be attached already, since it walks through m_menuButton->menu().
    retranslate();
    // Subscribed last because present() touches nearly every widget built above.
    m_subscription = container.listen(
        aiSummaryProvider, [this](const AISummaryState& state) { present(state); }, true);
}

SummaryResultWidget::~SummaryResultWidget() = default;

// Brings the card in line with a provider state and with m_editing. While generating, only the
// loading view shows below the header, even if an older summary exists. With a summary and no
// generation, it shows either the text with its actions or the editor with its buttons, never
// both.
void SummaryResultWidget::present(const AISummaryState& state) {
    m_summary = state.getSummary(m_historyId, m_type);
    m_generating = state.isGenerating(m_historyId, m_type);
    // The optional is tested for presence, not for content: a stored empty string would still show
    // the card. With neither a summary nor a generation the whole widget disappears.
    setVisible(m_summary || m_generating);
    if (!m_summary && !m_generating) {
        // The summary has gone, for example after a deletion. Without this reset, the next summary
        // of this kind would open in the editor instead of as text.
        m_editing = false;
    }
    m_loading->setVisible(m_generating);
    const bool showingText = !m_generating && m_summary;
    m_text->setText(m_summary.value_or(QString()));
    m_text->setVisible(showingText && !m_editing);
    m_editor->setVisible(showingText && m_editing);
    m_editorButtons->setVisible(showingText && m_editing);
    // The animated wrappers are hidden along with their contents.
    m_contentEntrance->setVisible(showingText);
    m_actionsEntrance->setVisible(showingText && !m_editing);
    // Hidden during editing because choosing Edit again would replace the typed text with the
    // stored summary.
    m_menuButton->setVisible(!m_editing);
    // The character count depends on m_summary, so the texts are refreshed with each state, not
    // just on a language change.
    retranslate();
}

std::optional<QString> SummaryResultWidget::currentSummary() const {
    return m_container.notifier(aiSummaryProvider).state().getSummary(m_historyId, m_type);
}

// Carries out a menu or button action by its id. If the provider no longer holds the summary,
// nothing happens; an unknown id is ignored too.
void SummaryResultWidget::runAction(const QString& action) {
    const std::optional<QString> summary = currentSummary();
    if (!summary) {
        return;
    }
    if (action == QLatin1String("edit")) {
        // The editor is filled here and not in present(), so a provider state that arrives while
        // the user is typing leaves the draft alone.
        m_editor->setPlainText(*summary);
        setEditing(true);
        // Focus is set on the next pass of the event loop, once the click that led here has been
        // handled. With m_editor as context, the call is dropped if the editor is destroyed first.
        QTimer::singleShot(0, m_editor, [editor = m_editor] { editor->setFocus(); });
    } else if (action == QLatin1String("copy")) {
        QGuiApplication::clipboard()->setText(*summary);
        notify(QStringLiteral("Copied to clipboard"), QStringLiteral("已复制到剪贴板"),
               SummaryColours::success());
    } else if (action == QLatin1String("share")) {
        // Sharing means placing the composed text on the clipboard; the message below tells the
        // user so.
        QGuiApplication::clipboard()->setText(shareText(*summary));
        notify(QStringLiteral("Share content has been copied to clipboard"),
               QStringLiteral("分享内容已复制到剪贴板"), SummaryColours::success());
    } else if (action == QLatin1String("regenerate")) {
        confirmRegenerate();
    } else if (action == QLatin1String("delete")) {
        confirmDelete();
    }
}

// Composes the kind's name, a blank line, the summary, another blank line, a line of dashes and
// the credit in the widget's language.
QString SummaryResultWidget::shareText(const QString& summary) const {
    return SummaryTypeText::name(m_type, this) + QStringLiteral("\n\n") + summary +
           QStringLiteral("\n\n--- \n") +
           L10n::pickFor(this, QStringLiteral("Generated by Orvanta"),
                         QStringLiteral("通过 Orvanta 生成"));
}

void SummaryResultWidget::confirmRegenerate() {
    const QString name = SummaryTypeText::name(m_type, this);
    askSummaryQuestion(
        this, QStringLiteral("summary-regenerate-dialog"),
        L10n::pickFor(this, QStringLiteral("Regenerate Summary"), QStringLiteral("重新生成总结")),
        L10n::pickFor(this,
                      QStringLiteral("Are you sure you want to regenerate %1? This will overwrite "
                                     "the current summary content.")
                          .arg(name),
                      QStringLiteral("确定要重新生成%1吗？这将覆盖当前的总结内容。").arg(name)),
        L10n::pickFor(this, QStringLiteral("Confirm"), QStringLiteral("确定")),
        SummaryColours::accent(), [this] {
            notify(QStringLiteral("Regenerate feature is under development..."),
                   QStringLiteral("重新生成功能开发中..."), SummaryColours::notice());
        });
}

// Asks first and deletes only on confirmation. The deletion is a coroutine and a button handler
// can't wait for it, so it is started detached.
void SummaryResultWidget::confirmDelete() {
    const QString name = SummaryTypeText::name(m_type, this);
    askSummaryQuestion(
        this, QStringLiteral("summary-delete-dialog"),
        L10n::pickFor(this, QStringLiteral("Delete Summary"), QStringLiteral("删除总结")),
        L10n::pickFor(
            this,
            QStringLiteral("Are you sure you want to delete this %1? This action cannot be undone.")
                .arg(name),
            QStringLiteral("确定要删除这个%1吗？此操作无法撤销。").arg(name)),
        L10n::pickFor(this, QStringLiteral("Delete"), QStringLiteral("删除")),
        SummaryColours::danger(),
        [this] { runDetached(deleteConfirmed(), QStringLiteral("summary deletion")); });
}

QCoro::Task<void> SummaryResultWidget::deleteConfirmed() {
    // The widget may be destroyed during the wait. This guard lives in the coroutine's frame, not
    // in the widget, so it can still be read afterwards and is then null.
    QPointer<SummaryResultWidget> self(this);
    auto task = m_container.notifier(aiSummaryProvider).deleteSummary(m_historyId, m_type);
    const bool deleted = co_await std::move(task);
    // Announced only once stored; a failure shows in the summary button's error box.
    if (deleted && self) {
        notify(QStringLiteral("Summary deleted"), QStringLiteral("总结已删除"),
               SummaryColours::success());
    }
}

// Checks the edited text and starts the write. Trimming comes first, so text made only of spaces
// and line breaks counts as empty; it is refused and the editor stays open.
void SummaryResultWidget::save() {
    const QString text = m_editor->toPlainText().trimmed();
    if (text.isEmpty()) {
        notify(QStringLiteral("Summary content cannot be empty"),
               QStringLiteral("总结内容不能为空"), SummaryColours::danger());
        return;
    }
    // One write at a time: a further call while the first is still waiting starts nothing.
    if (!m_saving) {
        runDetached(saveText(text), QStringLiteral("summary edit"));
    }
}

// `text` is taken by value because save() returns while the write is still waiting; a reference to
// its local string would dangle by then.
QCoro::Task<void> SummaryResultWidget::saveText(QString text) {
    QPointer<SummaryResultWidget> self(this);
    m_saving = true;
    m_save->setEnabled(false);
    auto task = m_container.notifier(aiSummaryProvider).updateSummary(m_historyId, text, m_type);
    const bool saved = co_await std::move(task);
    // Must come before any member is used: m_saving and m_save no longer exist once the widget is
    // gone.
    if (!self) {
        co_return;
    }
    // Reset after success and failure alike, so that a failed write can be tried again.
    m_saving = false;
    m_save->setEnabled(true);
    // A failed write keeps the editor and its text; the error box says why.
    if (saved) {
        setEditing(false);
        notify(QStringLiteral("Summary updated"), QStringLiteral("总结已更新"),
               SummaryColours::success());
    }
}

void SummaryResultWidget::cancelEditing() {
    // Nothing is written. The draft stays in the hidden editor, but the next Edit replaces it with
    // the stored summary.
    setEditing(false);
}

void SummaryResultWidget::setEditing(bool editing) {
    // Set before present(), which reads it to choose between text and editor. present() may clear
    // it again if there is no summary to edit.
    m_editing = editing;
    present(m_container.notifier(aiSummaryProvider).state());
}

void SummaryResultWidget::notify(const QString& english, const QString& chinese,
                                 const QColor& colour) {
    SnackBar::show(this, L10n::pickFor(this, english, chinese), colour);
}

// Sets the texts that depend on the language or the summary. It runs at construction, after each
// presented state and on a language change, so it must be harmless to repeat.
void SummaryResultWidget::retranslate() {
    m_name->setText(SummaryTypeText::name(m_type, this));
    // size() counts UTF-16 units, not visible characters: "abc" gives 3, but a single emoji
    // usually gives 2 or more. Without a summary the count is 0.
    m_length->setText(
        L10n::pickFor(this, QStringLiteral("%1 characters"), QStringLiteral("%1 字符"))
            .arg(m_summary.value_or(QString()).size()));
    m_editor->setPlaceholderText(L10n::pickFor(this, QStringLiteral("Edit summary content..."),
                                               QStringLiteral("编辑总结内容...")));
    m_cancel->setText(L10n::pickFor(this, QStringLiteral("Cancel"), QStringLiteral("取消")));
    m_save->setText(L10n::pickFor(this, QStringLiteral("Save"), QStringLiteral("保存")));
    m_copy->setToolTip(L10n::pickFor(this, QStringLiteral("Copy"), QStringLiteral("复制")));
    m_share->setToolTip(L10n::pickFor(this, QStringLiteral("Share"), QStringLiteral("分享")));
    m_edit->setToolTip(L10n::pickFor(this, QStringLiteral("Edit"), QStringLiteral("编辑")));
    // Items are matched by their stored id, not by position, because the separator is in this list
    // too; its empty data matches no id, so it stays without text.
    for (QAction* item : m_menuButton->menu()->actions()) {
        for (const SummaryMenuAction& action : kSummaryMenuActions) {
            if (item->data().toString() == QLatin1String(action.id)) {
                item->setText(L10n::pickFor(this, QString::fromUtf8(action.english),
                                            QString::fromUtf8(action.chinese)));
            }
        }
    }
}

void SummaryResultWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        // Only texts change here; visibility and an open draft are left as they are.
        retranslate();
    }
}
