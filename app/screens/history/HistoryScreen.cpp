/*
 * Draws the history list from the state published by the history notifier and sends user actions
 * back to it. Each state goes through present, which sets the visible parts, has showEntries match
 * the cards to the entries and then rewrites the texts. Cards are built in batches: scrolling near
 * the end asks for one through appendNearEnd, and fillViewport asks for more while the list is too
 * short to scroll. m_cards[i] shows m_entries[i], and there are never more cards than entries.
 */
#include "app/screens/history/HistoryScreen.h"

#include "app/core/DetachedTask.h"
#include "app/core/database/AppDatabaseProvider.h"
#include "app/design_system/HistoryIcons.h"
#include "app/design_system/OrvantaTokens.h"
#include "app/gen_l10n/AppLocalizations.h"
#include "app/gen_l10n/L10n.h"
#include "app/providers/HistoryProviders.h"
#include "app/screens/history/HistoryDateRangeDialog.h"
#include "app/screens/history/HistoryEntryCard.h"
#include "app/screens/history/HistoryFilterBar.h"
#include "app/screens/history/HistoryFormat.h"
#include "app/widgets/ProgressSpinner.h"
#include "toolkit/state/ProviderContainer.h"

#include <QAction>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Whether `list` starts with the entries of `lead`, by id: the same list, or the whole result
// of a load whose first entries were shown ahead of it.
bool historyLeadsWith(const SharedList<HistoryEntry>& list, const SharedList<HistoryEntry>& lead) {
    // A shared list is settled without a walk. Otherwise only ids count, so an entry whose title
    // or star changed still matches. Ids 5, 4 lead 5, 4, 3 but not 5, 3, 4, and an empty lead
    // matches any list.
    return list.shares(lead) ||
           (lead.size() <= list.size() &&
            std::equal(lead.begin(), lead.end(), list.begin(),
                       [](const HistoryEntry& x, const HistoryEntry& y) { return x.id == y.id; }));
}

} // namespace

// Members are initialised in the order the class declares them, so m_empty must stay declared
// before m_emptyText and m_retry, and m_list before m_listLayout, which take them as parents.
HistoryScreen::HistoryScreen(toolkit::state::ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_search(new QLineEdit(this))
    , m_filters(new HistoryFilterBar(this))
    , m_count(new QLabel(this))
    , m_error(new QLabel(this))
    , m_body(new QStackedWidget(this))
    , m_spinner(new ProgressSpinner(false))
    , m_empty(new QWidget)
    , m_emptyText(new QLabel(m_empty))
    , m_retry(new QPushButton(m_empty))
    , m_scroll(new QScrollArea)
    , m_list(new QWidget)
    , m_listLayout(new QVBoxLayout(m_list)) {
    setObjectName(QStringLiteral("history-screen"));
    const OrvantaTokens tokens = OrvantaTokens::of(parent);

    m_search->setObjectName(QStringLiteral("history-search"));
    m_search->addAction(IconFont::icon(HistoryIcons::search, 14, tokens.textSecondary),
                        QLineEdit::LeadingPosition);
    QAction* clear = m_search->addAction(
        IconFont::icon(HistoryIcons::clear, 14, tokens.textSecondary), QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("history-search-clear"));
    // textEdited reports typing but not changes made by code, so the clear action below does not
    // also start a search for an empty text and has to call clearSearch itself.
    connect(m_search, &QLineEdit::textEdited, this,
            [this](const QString& text) { notifier().searchEntries(text); });
    connect(clear, &QAction::triggered, this, [this] {
        m_search->clear();
        notifier().clearSearch();
    });
    connect(m_filters, &HistoryFilterBar::filterChosen, this, [this](HistoryFilterType filter) {
        runDetached(notifier().setActiveFilter(filter), QStringLiteral("history filter"));
    });
    connect(m_filters, &HistoryFilterBar::customRangeRequested, this,
            &HistoryScreen::openRangePicker);
    connect(m_filters, &HistoryFilterBar::previewsToggled, this, [this](bool shown) {
        // Kept for cards built later, which get it in appendBatch; the cards already built are
        // told here.
        m_previews = shown;
        for (HistoryEntryCard* card : m_cards) {
            card->setPreviewsShown(shown);
        }
    });

    m_count->setObjectName(QStringLiteral("history-count"));
    m_error->setObjectName(QStringLiteral("history-error"));
    m_error->setWordWrap(true);
    m_error->setContentsMargins(12, 12, 12, 12);
    QPalette warning = m_error->palette();
    warning.setColor(QPalette::WindowText, tokens.warning);
    m_error->setPalette(warning);

    m_emptyText->setObjectName(QStringLiteral("history-empty-text"));
    m_retry->setObjectName(QStringLiteral("history-retry"));
    m_retry->setFlat(true);
    connect(m_retry, &QPushButton::clicked, this, &HistoryScreen::reload);
    auto* emptyIcon = new QLabel(m_empty);
    emptyIcon->setPixmap(IconFont::pixmap(HistoryIcons::history, 32, tokens.textSecondary));
    auto* emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->addStretch();
    emptyLayout->addWidget(emptyIcon, 0, Qt::AlignHCenter);
    emptyLayout->addSpacing(16);
    emptyLayout->addWidget(m_emptyText, 0, Qt::AlignHCenter);
    emptyLayout->addWidget(m_retry, 0, Qt::AlignHCenter);
    emptyLayout->addStretch();

    m_list->setObjectName(QStringLiteral("history-list"));
    m_listLayout->setContentsMargins(16, 0, 16, 16);
    m_listLayout->setSpacing(12);
    // This stretch must stay the last item: appendBatch inserts the card of entry i at position i,
    // ahead of it.
    m_listLayout->addStretch();
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidget(m_list);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &HistoryScreen::appendNearEnd);
    auto* spinnerPage = new QWidget;
    auto* spinnerLayout = new QVBoxLayout(spinnerPage);
    spinnerLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    // The order of these three calls sets the page numbers that present uses: 0 spinner, 1 empty
    // text, 2 list.
    m_body->addWidget(spinnerPage);
    m_body->addWidget(m_empty);
    m_body->addWidget(m_scroll);

    auto* top = new QVBoxLayout;
    top->setContentsMargins(16, 16, 16, 16);
    top->setSpacing(12);
    top->addWidget(m_search);
    top->addWidget(m_filters);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(top);
    layout->addWidget(m_count);
    layout->addSpacing(8);
    layout->addWidget(m_error);
    layout->addWidget(m_body, 1);
    m_count->setContentsMargins(16, 0, 16, 0);

    // Subscribed only after the widgets are set up and laid out, because present writes to them.
    m_subscription = container.listen(
        historyNotifierProvider, [this](const HistoryState& state) { present(state); }, true);
}

HistoryScreen::~HistoryScreen() = default;

HistoryNotifier& HistoryScreen::notifier() const {
    // Read at each use: a rebuilt cell brings a new notifier.
    return m_container.notifier(historyNotifierProvider);
}

void HistoryScreen::present(const HistoryState& state) {
    // The copy is read later by retranslate, reload and openRangePicker, which run outside a state
    // change.
    m_state = state;
    // Known once the store has opened, which every load waits for.
    m_damagedCopy = m_container.read(appDatabaseProvider)->damagedCopyPath();
    m_filters->setActiveFilter(state.activeFilter);
    // The count line shows only for a search with some text in it; search mode with an empty field
    // hides it.
    const bool counting = state.isSearchMode && !state.searchQuery.isEmpty();
    m_count->setVisible(counting);
    m_error->setVisible(state.error.has_value() || m_damagedCopy.has_value());
    // "No history records" under a damaged file would read as if the history were gone.
    m_emptyText->setVisible(!(state.error && m_damagedCopy));
    m_retry->setVisible(state.error.has_value());
    // The spinner is used only when there is nothing to list. Loading while entries are present
    // leaves the cards on screen.
    if (state.entries.empty()) {
        m_body->setCurrentIndex(state.isLoading ? 0 : 1);
    } else {
        m_body->setCurrentIndex(2);
    }
    showEntries(state.entries);
    // Comes after m_state and m_damagedCopy are set, since the count, the error line and the empty
    // text are chosen from them.
    retranslate();
}

// Tells three cases apart. The same ids keep cards and scroll position; a longer list that begins
// with the shown entries does too and may add cards; any other list goes back to the top with at
// most one batch of old cards reused.
void HistoryScreen::showEntries(const SharedList<HistoryEntry>& entries) {
    // Both comparisons need the former entries, so they must come before m_entries is replaced.
    const bool sameList =
        entries.size() == m_entries.size() && historyLeadsWith(entries, m_entries);
    // The whole list after its first entries: the built cards and the scroll position stay.
    const bool grown = !sameList && !m_entries.empty() && historyLeadsWith(entries, m_entries);
    m_entries = entries;
    // The built cards take the new entries in place (a keystroke of the search changes a few
    // texts, not the widgets); cards past the first batch of another list go.
    const std::size_t keep =
        sameList || grown ? m_cards.size()
                          : std::min({m_cards.size(), m_entries.size(), std::size_t(kCardBatch)});
    // With 40 cards built, a different list of 25 entries keeps 12 cards and one of 5 keeps 5.
    // Deleting a card also takes it out of the layout.
    while (m_cards.size() > keep) {
        delete m_cards.back();
        m_cards.pop_back();
    }
    // The index stays within m_entries: a same or grown list is at least as long as the one the
    // cards came from, and for any other list keep is capped by its size.
    for (std::size_t i = 0; i < m_cards.size(); ++i) {
        m_cards[i]->setEntry(m_entries[i]);
    }
    if (grown) {
        // The list may already be scrolled to the end of what was shown.
        appendNearEnd();
        QTimer::singleShot(0, this, &HistoryScreen::fillViewport);
    } else if (!sameList) {
        // Moving the bar can itself run appendNearEnd and build cards, so the count is tested
        // after it.
        m_scroll->verticalScrollBar()->setValue(0);
        if (m_cards.size() < std::size_t(kCardBatch)) {
            appendBatch();
        } else {
            QTimer::singleShot(0, this, &HistoryScreen::fillViewport);
        }
    }
}

void HistoryScreen::appendNearEnd() {
    const QScrollBar* bar = m_scroll->verticalScrollBar();
    // With a maximum of 1000, a batch is built from value 800 on. A list that cannot scroll has a
    // maximum of 0 and passes at once.
    if (bar->value() >= bar->maximum() - kLoadAhead) {
        appendBatch();
    }
}

void HistoryScreen::appendBatch() {
    // With 30 entries and 24 cards the end is 30, so six cards are added. Once every entry has a
    // card, the loop does nothing.
    const std::size_t end = std::min(m_entries.size(), m_cards.size() + kCardBatch);
    for (std::size_t i = m_cards.size(); i < end; ++i) {
        auto* card = new HistoryEntryCard(m_entries[i], m_previews, m_list);
        connect(card, &HistoryEntryCard::opened, this, &HistoryScreen::openEntry);
        connect(card, &HistoryEntryCard::favoriteToggled, this, [this](qint64 id) {
            runDetached(notifier().toggleFavorite(id), QStringLiteral("history favourite"));
        });
        // Before the stretch that keeps the cards at the top.
        m_listLayout->insertWidget(int(i), card);
        m_cards.push_back(card);
    }
    // Queued rather than called directly, so that the layout can take in the new cards before the
    // scroll range is read. The two methods repeat in this way until the list can scroll or no
    // entry is left.
    if (m_cards.size() < m_entries.size()) {
        QTimer::singleShot(0, this, &HistoryScreen::fillViewport);
    }
}

// Does nothing while the pane is hidden, when the scroll range says little; showEvent queues it
// again.
void HistoryScreen::fillViewport() {
    // A list shorter than the pane has no scrolling to ask for more.
    if (m_scroll->isVisible() && m_scroll->verticalScrollBar()->maximum() == 0) {
        appendBatch();
    }
}

void HistoryScreen::openEntry(const HistoryEntry& entry) {
    // The entry is set before the state. The other way round, HistorySection could see the detail
    // state with the former selection and build a pane for the wrong entry.
    m_container.set(selectedHistoryEntryProvider, entry);
    m_container.set(historyContentStateProvider, HistoryContentState::detail);
}

void HistoryScreen::reload() {
    // Retrying means choosing the current filter again, which makes the notifier load once more.
    runDetached(notifier().setActiveFilter(m_state.activeFilter), QStringLiteral("history reload"));
}

void HistoryScreen::openRangePicker() {
    // The stored range is offered only when both ends are known; with one missing, the dialog gets
    // neither.
    const bool stored = m_state.customStartDate && m_state.customEndDate;
    auto* dialog = new HistoryDateRangeDialog(
        stored ? std::optional(m_state.customStartDate->date()) : std::nullopt,
        stored ? std::optional(m_state.customEndDate->date()) : std::nullopt, QDate::currentDate(),
        this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog belongs to this pane: it cannot answer after the pane is gone.
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        // Both dates are sent as the first moment of their day, so the end value is the start of
        // the last chosen day.
        runDetached(notifier().setActiveFilter(HistoryFilterType::custom,
                                               dialog->startDate().startOfDay(),
                                               dialog->endDate().startOfDay()),
                    QStringLiteral("history custom range"));
    });
    // open returns at once, which is why the dialog lives on the heap and its answer arrives
    // through the accepted signal.
    dialog->open();
}

void HistoryScreen::retranslate() {
    m_search->setPlaceholderText(
        HistoryFormat::pick(this, "Search History Records", "搜索历史记录"));
    // Relies on the clear action being the last one added to the search field. An action added
    // after it would get this tooltip instead.
    if (!m_search->actions().isEmpty()) {
        m_search->actions().constLast()->setToolTip(
            HistoryFormat::pick(this, "Clear search", "清空搜索"));
    }
    const QString count = L10n::localeFor(this).toString(qlonglong(m_state.entries.size()));
    // English counts one result in the singular.
    const QString english = m_state.entries.size() == 1 ? QStringLiteral("%1 result found")
                                                        : QStringLiteral("%1 results found");
    m_count->setText(
        L10n::pickFor(this, english.arg(count), QStringLiteral("找到 %1 条结果").arg(count)));
    // A damaged file takes precedence over the plain load error when both apply, as the two share
    // one label.
    if (m_damagedCopy) {
        m_error->setText(AppLocalizations::of(this)->historyFileDamaged.arg(
            QDir::toNativeSeparators(*m_damagedCopy)));
    } else {
        m_error->setText(HistoryFormat::pick(this, "Could not load history. Please retry.",
                                             "无法读取历史，请重试。"));
    }
    m_emptyText->setText(m_state.searchQuery.isEmpty()
                             ? HistoryFormat::pick(this, "No history records", "暂无历史记录")
                             : HistoryFormat::pick(this, "No results found", "未找到相关结果"));
    m_retry->setText(HistoryFormat::pick(this, "Retry", "重试"));
}

void HistoryScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as restoring a minimised window, and
    // need no new texts. On other shows the texts are written again, as they depend on where the
    // pane now sits in the widget tree.
    if (!event->spontaneous()) {
        retranslate();
        m_filters->retranslate();
        for (HistoryEntryCard* card : m_cards) {
            card->retranslate();
        }
        QTimer::singleShot(0, this, &HistoryScreen::fillViewport);
    }
}

void HistoryScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Only the pane's own texts are rewritten here; the filter bar handles its own language
    // change.
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}
