/*
 * Lays out the signed-in workspace and switches between its sections and between the shell and a
 * floating page. Sidebar taps and the section shortcuts end in onSidebarItemTapped, which resets
 * the history cells when needed, gets the section's frame from frameFor and then reports the
 * choice. Two stacks are nested: the outer one holds the shell and the floating page, the inner
 * one the live captions and the section frames. Titles are recomputed by retranslate whenever the
 * language or one of the history cells changes.
 */
#include "app/screens/home/HomeScreen.h"

#include "app/design_system/OrvantaTokens.h"
#include "app/design_system/WorkspaceIcons.h"
#include "app/gen_l10n/L10n.h"
#include "app/providers/HistoryProviders.h"
#include "app/screens/home/UpdateDialogSchedule.h"
#include "app/screens/home/WorkspaceSection.h"
#include "app/screens/home/WorkspaceSectionPages.h"
#include "app/screens/home/WorkspaceSidebar.h"
#include "app/screens/home/WorkspaceTitleBar.h"
#include "app/screens/home/live/LiveTranscriptionView.h"
#include "toolkit/state/ProviderContainer.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcHomeScreen, "orvanta.app.HomeScreen")

namespace {

// A read-only field counts as not editable, so shortcuts keep working while the user selects text
// in one.
bool isEditableTextField(const QWidget* widget) {
    if (const auto* line = qobject_cast<const QLineEdit*>(widget)) {
        return !line->isReadOnly();
    }
    if (const auto* text = qobject_cast<const QTextEdit*>(widget)) {
        return !text->isReadOnly();
    }
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) {
        return !plain->isReadOnly();
    }
    // A spin box holds the focus itself in place of its inner line edit, so it needs its own test.
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(widget)) {
        return !spin->isReadOnly();
    }
    return false;
}

} // namespace

// The shell, sidebar and main stack are made without a parent; the layouts they are added to give
// them one. The live captions page must be in place before the first selection at the end, because
// frameFor returns it as it is and never creates it.
HomeScreen::HomeScreen(toolkit::state::ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_selectedItem(WorkspaceSection::transcription)
    , m_modes(new QStackedLayout(this))
    , m_shell(new QWidget)
    , m_sidebar(new WorkspaceSidebar)
    , m_main(new QStackedWidget)
    , m_updateDialogs(new UpdateDialogSchedule(std::chrono::seconds(3), this)) {
    setObjectName(QStringLiteral("home-screen"));
    m_shell->setObjectName(QStringLiteral("workspace-shell"));
    m_main->setObjectName(QStringLiteral("workspace-main"));
    auto* row = new QHBoxLayout(m_shell);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_sidebar);
    row->addWidget(m_main, 1);
    m_modes->addWidget(m_shell);
    connect(m_sidebar, &WorkspaceSidebar::itemTapped, this, &HomeScreen::onSidebarItemTapped);

    setTranscriptionPage(new LiveTranscriptionView);

    // Tab follows the order of the components: the sidebar, then the main area.
    setTabOrder(m_sidebar, m_main);
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_1),
                [this] { keyboardNavigate(WorkspaceSection::transcription); });
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_2),
                [this] { keyboardNavigate(WorkspaceSection::history); });
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_3),
                [this] { keyboardNavigate(WorkspaceSection::terminology); });
    addShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), [this] {
        if (!editingText()) {
            Q_EMIT startStopRequested();
        }
    });
    // The history title depends on both cells, whether the detail pane is open and whether an
    // entry is selected, so a change in either one recomputes the titles.
    m_historyContent = container.listen(historyContentStateProvider,
                                        [this](const HistoryContentState&) { retranslate(); });
    m_historySelection =
        container.listen(selectedHistoryEntryProvider, [this](const auto&) { retranslate(); });
    // Runs the normal selection path so that the sidebar and the main area agree from the start.
    // The sectionSelected it emits reaches nobody, since no one can have connected yet.
    onSidebarItemTapped(m_selectedItem);
}

HomeScreen::~HomeScreen() = default;

void HomeScreen::addShortcut(const QKeySequence& keys, std::function<void()> action) {
    // On the shell: while floating caption mode hides it, its shortcuts are gone.
    auto* shortcut = new QShortcut(keys, m_shell);
    // The keys work wherever the focus is in the window, text fields included, which is why the
    // actions themselves check editingText.
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, std::move(action));
}

// Selecting the section already shown goes through all the steps again, which is how a second tap
// on History leaves the detail pane.
void HomeScreen::onSidebarItemTapped(const QString& item) {
    m_selectedItem = item;
    // The History item always opens the list, with no entry selected.
    if (item == WorkspaceSection::history) {
        m_container.set(historyContentStateProvider, HistoryContentState::list);
        m_container.set(selectedHistoryEntryProvider, std::optional<HistoryEntry>());
    }
    // An unknown id is resolved to a real section for display, while selectedItem and the signal
    // keep the id as it was given.
    const QString shown = WorkspaceSection::byId(item).id;
    m_sidebar->setSelected(shown);
    m_main->setCurrentWidget(frameFor(shown));
    qCDebug(lcHomeScreen).noquote() << "showing section" << shown;
    Q_EMIT sectionSelected(item);
}

void HomeScreen::keyboardNavigate(const QString& item) {
    if (!editingText()) {
        onSidebarItemTapped(item);
    }
}

bool HomeScreen::editingText() const {
    // Walks from the focused widget up through its parents, because the focus can lie in a child
    // of an editor. The window's focus widget is used, so the answer doesn't depend on this screen
    // holding the focus.
    for (const QWidget* widget = window()->focusWidget(); widget; widget = widget->parentWidget()) {
        if (isEditableTextField(widget)) {
            return true;
        }
    }
    return false;
}

// Returns the stack page for a section and builds it on first use. The live captions have no frame
// or title bar and aren't entered in the hashes, so they are answered from m_transcription; this
// keeps them replaceable by setTranscriptionPage.
QWidget* HomeScreen::frameFor(const QString& id) {
    if (QWidget* frame = m_frames.value(id)) {
        return frame;
    }
    if (id == WorkspaceSection::transcription) {
        return m_transcription;
    }
    auto* frame = new QWidget;
    frame->setObjectName(QStringLiteral("workspace-section-") + id);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* titleBar = new WorkspaceTitleBar(frame);
    column->addWidget(titleBar);
    // Registered before the retranslate call below, which gives the new bar its first title.
    m_titleBars.insert(id, titleBar);
    // Only the account section carries the sign-out button, so m_signOut stays null until that
    // section is first opened; its texts are also set by retranslate.
    if (id == WorkspaceSection::account) {
        m_signOut = new QToolButton(titleBar);
        m_signOut->setObjectName(QStringLiteral("workspace-sign-out"));
        m_signOut->setAutoRaise(true);
        m_signOut->setIconSize(QSize(18, 18));
        m_signOut->setIcon(
            IconFont::icon(WorkspaceIcons::signOut, 18, OrvantaTokens::of(this).textSecondary));
        m_signOut->setCursor(Qt::PointingHandCursor);
        connect(m_signOut, &QToolButton::clicked, this, &HomeScreen::logoutRequested);
        titleBar->addAction(m_signOut);
    }
    QWidget* page = WorkspaceSectionPages::make(id, m_container, frame);
    column->addWidget(page, 1);
    m_pages.insert(id, page);
    m_frames.insert(id, frame);
    m_main->addWidget(frame);
    retranslate();
    return frame;
}

QWidget* HomeScreen::sectionPage(const QString& id) const {
    if (id == WorkspaceSection::transcription) {
        return m_transcription;
    }
    return m_pages.value(id);
}

LiveTranscriptionView* HomeScreen::liveView() const {
    // Null both when there is no page and when the page given to setTranscriptionPage is of
    // another class.
    return qobject_cast<LiveTranscriptionView*>(m_transcription.data());
}

void HomeScreen::setTranscriptionPage(QWidget* page) {
    // Must be read before the old page is removed, since removal makes the stack pick another
    // current page. If the user is in History, the new page is added without taking over the view.
    const bool shown = m_transcription && m_main->currentWidget() == m_transcription;
    if (m_transcription) {
        m_main->removeWidget(m_transcription);
        // Deleted later, so the page may be replaced from within one of its own signal handlers.
        m_transcription->deleteLater();
    }
    m_transcription = page;
    m_main->addWidget(page);
    if (shown) {
        m_main->setCurrentWidget(page);
    }
}

void HomeScreen::setFloatingPage(QWidget* page) {
    if (m_floatingPage) {
        m_modes->removeWidget(m_floatingPage);
        m_floatingPage->deleteLater();
    }
    m_floatingPage = page;
    m_modes->addWidget(page);
    // Removing the old page can change what the stack shows, so the current widget is set again in
    // either mode.
    m_modes->setCurrentWidget(m_floating ? page : m_shell);
}

void HomeScreen::setFloatingMode(bool floating) {
    // Without a floating page the request is ignored and the shell stays, so floatingMode can be
    // false after setFloatingMode(true).
    m_floating = floating && m_floatingPage;
    m_modes->setCurrentWidget(m_floating ? m_floatingPage.data() : m_shell);
    if (m_floating) {
        m_floatingPage->setFocus();
    }
}

QString HomeScreen::titleFor(const QString& id) const {
    const WorkspaceSection& section = WorkspaceSection::byId(id);
    // The detail title needs an entry as well as the detail pane; with the pane open but nothing
    // selected, the ordinary History title is used.
    if (section.id == WorkspaceSection::history &&
        m_container.read(historyContentStateProvider) == HistoryContentState::detail &&
        m_container.read(selectedHistoryEntryProvider)) {
        return L10n::pickFor(this, QStringLiteral("Transcription Detail"),
                             QStringLiteral("转录详情"));
    }
    // The terminology title follows the locale like the sidebar; the others the text table,
    // with the Chinese form where there is none.
    return section.id == WorkspaceSection::terminology
               ? L10n::pickForLocaleOf(this, section.titleEn, section.titleZh)
               : L10n::pickFor(this, section.titleEn, section.titleZh);
}

// Only sections made so far have a title bar here, so a call before any is opened does nothing.
void HomeScreen::retranslate() {
    for (auto it = m_titleBars.cbegin(); it != m_titleBars.cend(); ++it) {
        it.value()->setTitle(titleFor(it.key()));
    }
    if (m_signOut) {
        const QString logout =
            L10n::pickFor(this, QStringLiteral("Logout"), QStringLiteral("退出登录"));
        m_signOut->setToolTip(logout);
        m_signOut->setAccessibleName(logout);
    }
}

void HomeScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

void HomeScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The sidebar is given the width of the whole window, not of this screen or of its own column.
    m_sidebar->setWindowWidth(window()->width());
}

void HomeScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), OrvantaTokens::of(this).background);
}
