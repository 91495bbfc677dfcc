/*
 * Drives a real HomeScreen in a shown, active window and checks that the selected section, the
 * visible page, its title, the sidebar and the shortcuts stay in step. The fixture fills the
 * transcription section with a text field and a button, so that a test can decide what holds the
 * focus. Tests act through clicks, key presses, provider writes or onSidebarItemTapped, then read
 * the result back from the widgets. The last test stands apart: it gives an UpdateDialogSchedule
 * plain QObjects in place of dialogs and turns the event loop until one opens.
 */
#include "app/screens/home/HomeScreen.h"
#include "app/providers/HistoryProviders.h"
#include "app/screens/AccountScreen.h"
#include "app/screens/home/UpdateDialogSchedule.h"
#include "app/screens/home/WorkspaceNavItem.h"
#include "app/screens/home/WorkspaceSidebar.h"
#include "app/screens/home/WorkspaceTitleBar.h"
#include "tests/app/screens/ScreenFixture.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Serves both as the expected top-to-bottom order of the sidebar and as the full list of ids when
// a test checks that a single item is selected.
const QStringList kSectionOrder{QStringLiteral("transcription"), QStringLiteral("history"),
                                QStringLiteral("terminology"), QStringLiteral("settings"),
                                QStringLiteral("account")};

class HomeScreenTest : public ScreenFixture {
protected:
    // Shortcuts and focus need an active window, so the constructor waits for activation before a
    // test runs. It uses EXPECT because a fatal assertion returns from its function, which does
    // not compile in a constructor.
    HomeScreenTest() {
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        home = new HomeScreen(*container, &window);
        window.layout()->addWidget(home);
        // A page with a text field, so that focus can sit in one.
        auto* page = new QWidget;
        field = new QLineEdit(page);
        field->setObjectName(QStringLiteral("test-field"));
        other = new QPushButton(QStringLiteral("elsewhere"), page);
        auto* column = new QVBoxLayout(page);
        column->addWidget(field);
        column->addWidget(other);
        home->setTranscriptionPage(page);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Looks the stack up by object name and asks for its current widget at each call, so the
    // answer follows the selection. Callers must not keep it across a change of section.
    QWidget* shownSection() const {
        return home->findChild<QStackedWidget*>(QStringLiteral("workspace-main"))->currentWidget();
    }
    WorkspaceSidebar* sidebar() const { return home->findChild<WorkspaceSidebar*>(); }
    // Moves the focus first, because whether a shortcut acts depends on the focused widget. The
    // widget must be visible, or it cannot take the focus.
    void press(QWidget* focus, QKeyCombination keys) {
        focus->setFocus();
        QTest::keyClick(focus, keys.key(), keys.keyboardModifiers());
    }

    // Plain pointers into the widget tree: the window's tree owns these objects, so the fixture
    // does not delete them.
    HomeScreen* home = nullptr;
    QLineEdit* field = nullptr;
    QPushButton* other = nullptr;
};

TEST_F(HomeScreenTest, TheSidebarListsTheFiveSectionsAndSelectingOneShowsItsPage) {
    // findChildren walks the tree in child order, so the collected ids also show the order of the
    // items, not just their presence.
    QStringList order;
    for (auto* item : sidebar()->findChildren<WorkspaceNavItem*>()) {
        order << item->sectionId();
        EXPECT_EQ(item->objectName(), QStringLiteral("workspace-nav-") + item->sectionId());
        EXPECT_EQ(item->toolTip(), item->text());
        EXPECT_FALSE(item->text().isEmpty());
    }
    EXPECT_EQ(order, kSectionOrder);
    EXPECT_EQ(text(home, "workspace-nav-label-transcription"), QStringLiteral("Live captions"));
    EXPECT_EQ(text(home, "workspace-nav-label-account"), QStringLiteral("Account"));

    // The live captions fill the main area without a title bar.
    EXPECT_EQ(home->selectedItem(), QStringLiteral("transcription"));
    EXPECT_EQ(shownSection(), home->transcriptionPage());
    EXPECT_TRUE(sidebar()->item(QStringLiteral("transcription"))->isSelected());

    const QList<std::pair<QString, QString>> titled{
        {QStringLiteral("history"), QStringLiteral("History Records")},
        {QStringLiteral("terminology"), QStringLiteral("Terminology presets")},
        {QStringLiteral("settings"), QStringLiteral("Settings")},
        {QStringLiteral("account"), QStringLiteral("Account")}};
    for (const auto& [id, title] : titled) {
        // A real click covers the path from the item to the page, where later checks call the slot
        // directly.
        QTest::mouseClick(sidebar()->item(id), Qt::LeftButton);
        EXPECT_EQ(home->selectedItem(), id);
        // Fatal, as the next line dereferences the page; the same holds for the title bar below.
        ASSERT_NE(shownSection(), nullptr);
        auto* bar = shownSection()->findChild<WorkspaceTitleBar*>();
        ASSERT_NE(bar, nullptr) << id.toStdString();
        EXPECT_EQ(bar->title(), title);
        EXPECT_GE(bar->height(), WorkspaceTitleBar::kMinimumHeight);
        // Checks every id, not just the clicked one, so an old selection left standing would fail:
        // after "settings", the other four must report false.
        for (const QString& other : kSectionOrder) {
            EXPECT_EQ(sidebar()->item(other)->isSelected(), other == id) << other.toStdString();
        }
    }
    // The loop ended on "account", so the account page is the one shown here.
    EXPECT_NE(shownSection()->findChild<AccountScreen*>(), nullptr);

    // A section keeps its page when the user comes back to it.
    QWidget* account = home->sectionPage(QStringLiteral("account"));
    home->onSidebarItemTapped(QStringLiteral("transcription"));
    home->onSidebarItemTapped(QStringLiteral("account"));
    EXPECT_EQ(home->sectionPage(QStringLiteral("account")), account);

    // An unknown id shows the live captions.
    home->onSidebarItemTapped(QStringLiteral("nowhere"));
    EXPECT_EQ(shownSection(), home->transcriptionPage());
}

TEST_F(HomeScreenTest, TheHistoryTitleFollowsItsPaneAndTheSidebarReopensTheList) {
    home->onSidebarItemTapped(QStringLiteral("history"));
    auto* bar = shownSection()->findChild<WorkspaceTitleBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->title(), QStringLiteral("History Records"));

    // An entry and the detail state are both needed for the detail title, so the test sets the
    // entry first and then switches the state.
    HistoryEntry entry;
    entry.id = 7;
    entry.userId = QStringLiteral("user-1");
    container->set(selectedHistoryEntryProvider, std::optional<HistoryEntry>(entry));
    container->set(historyContentStateProvider, HistoryContentState::detail);
    EXPECT_EQ(bar->title(), QStringLiteral("Transcription Detail"));

    // Detail without an entry shows the list, so its title stays.
    container->set(selectedHistoryEntryProvider, std::optional<HistoryEntry>());
    EXPECT_EQ(bar->title(), QStringLiteral("History Records"));
    // Puts the entry back so that the tap below starts from a shown detail and has both providers
    // to reset.
    container->set(selectedHistoryEntryProvider, std::optional<HistoryEntry>(entry));

    // Choosing History again, also while it is shown, returns to the list with none selected.
    home->onSidebarItemTapped(QStringLiteral("history"));
    EXPECT_EQ(container->read(historyContentStateProvider), HistoryContentState::list);
    EXPECT_FALSE(container->read(selectedHistoryEntryProvider).has_value());
    EXPECT_EQ(bar->title(), QStringLiteral("History Records"));
}

TEST_F(HomeScreenTest, TheAccountTitleBarSignsOut) {
    home->onSidebarItemTapped(QStringLiteral("account"));
    // The spy starts after the section is open, so the single signal counted below comes from the
    // click.
    QSignalSpy logout(home, &HomeScreen::logoutRequested);
    auto* button = child<QAbstractButton>(home, "workspace-sign-out");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Logout"));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(logout.count(), 1);
}

TEST_F(HomeScreenTest, TheSidebarWidthFollowsTheWindowWidth) {
    struct Case {
        int window;
        int sidebar;
        bool labels;
    };
    // The cases sit on both sides of each step: 899 gives the 64-pixel bar without labels and 900
    // the 144-pixel one, 1099 still gives 144 and 1100 gives 160. At 1400 the bar has stopped
    // growing.
    for (const Case& c : {Case{899, 64, false}, Case{900, 144, true}, Case{1099, 144, true},
                          Case{1100, 160, true}, Case{1400, 160, true}}) {
        window.resize(c.window, 680);
        QCoreApplication::processEvents();
        EXPECT_EQ(sidebar()->width(), c.sidebar) << c.window;
        EXPECT_EQ(shown(home, "workspace-nav-label-history"), c.labels) << c.window;
        EXPECT_EQ(shown(home, "workspace-brand-name"), c.labels) << c.window;
        // The brand mark stays at every width, unlike the brand name, which goes with the labels.
        EXPECT_TRUE(shown(home, "workspace-brand-mark")) << c.window;
    }
}

TEST_F(HomeScreenTest, ShortcutsNavigateAndStartUnlessATextFieldIsEdited) {
    QSignalSpy startStop(home, &HomeScreen::startStopRequested);

    // With the caret in an editable field neither shortcut may act: the section stays and no start
    // is requested.
    press(field, Qt::CTRL | Qt::Key_2);
    EXPECT_EQ(home->selectedItem(), QStringLiteral("transcription"));
    press(field, Qt::CTRL | Qt::SHIFT | Qt::Key_S);
    EXPECT_EQ(startStop.count(), 0);

    // A read-only field is no text being edited.
    field->setReadOnly(true);
    press(field, Qt::CTRL | Qt::SHIFT | Qt::Key_S);
    EXPECT_EQ(startStop.count(), 1);
    field->setReadOnly(false);

    press(other, Qt::CTRL | Qt::Key_2);
    EXPECT_EQ(home->selectedItem(), QStringLiteral("history"));
    // Created after History was selected, so its count of one belongs to the repeated key press
    // alone.
    QSignalSpy selected(home, &HomeScreen::sectionSelected);
    // Again on History: reported once more, so that History can reopen its list.
    press(sidebar()->item(QStringLiteral("history")), Qt::CTRL | Qt::Key_2);
    EXPECT_EQ(selected.count(), 1);
    // The focus has to move to a sidebar item here: the button used before lies on the
    // transcription page, which is hidden while another section is shown.
    press(sidebar()->item(QStringLiteral("history")), Qt::CTRL | Qt::Key_3);
    EXPECT_EQ(home->selectedItem(), QStringLiteral("terminology"));
    press(sidebar()->item(QStringLiteral("terminology")), Qt::CTRL | Qt::Key_1);
    EXPECT_EQ(home->selectedItem(), QStringLiteral("transcription"));
    press(other, Qt::CTRL | Qt::SHIFT | Qt::Key_S);
    EXPECT_EQ(startStop.count(), 2);
}

TEST_F(HomeScreenTest, FloatingModeHidesTheShellAndItsShortcuts) {
    QSignalSpy startStop(home, &HomeScreen::startStopRequested);
    auto* bar = new QPushButton(QStringLiteral("floating"));
    bar->setObjectName(QStringLiteral("test-floating"));
    home->setFloatingPage(bar);
    // Handing over the page must not show it yet; it appears when the mode is switched on.
    EXPECT_FALSE(bar->isVisible());

    home->setFloatingMode(true);
    EXPECT_TRUE(home->floatingMode());
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(sidebar()->isVisible());
    // The focus is on a button, not a text field, so it is the floating mode itself that must hold
    // the shortcuts back.
    press(bar, Qt::CTRL | Qt::Key_2);
    press(bar, Qt::CTRL | Qt::SHIFT | Qt::Key_S);
    EXPECT_EQ(home->selectedItem(), QStringLiteral("transcription"));
    EXPECT_EQ(startStop.count(), 0);

    home->setFloatingMode(false);
    EXPECT_TRUE(sidebar()->isVisible());
    // The same key works again after leaving the mode, which shows that the shortcuts were
    // suspended and not lost.
    press(other, Qt::CTRL | Qt::Key_2);
    EXPECT_EQ(home->selectedItem(), QStringLiteral("history"));
}

TEST_F(HomeScreenTest, ChineseLabelsAndTitlesFollowTheLocale) {
    // Switches the locale under a screen that already exists, so the labels must be replaced in
    // place rather than chosen at construction.
    scope->setLocale(QLocale(QLocale::Chinese, QLocale::China));
    QCoreApplication::processEvents();
    const QList<std::pair<const char*, QString>> labels{
        {"workspace-nav-label-transcription", QStringLiteral("实时字幕")},
        {"workspace-nav-label-history", QStringLiteral("历史")},
        {"workspace-nav-label-terminology", QStringLiteral("术语")},
        {"workspace-nav-label-settings", QStringLiteral("设置")},
        {"workspace-nav-label-account", QStringLiteral("账户")}};
    for (const auto& [name, label] : labels) {
        EXPECT_EQ(text(home, name), label) << name;
    }
    home->onSidebarItemTapped(QStringLiteral("history"));
    EXPECT_EQ(shownSection()->findChild<WorkspaceTitleBar*>()->title(), QStringLiteral("历史记录"));
    home->onSidebarItemTapped(QStringLiteral("account"));
    EXPECT_EQ(child<QAbstractButton>(home, "workspace-sign-out")->toolTip(),
              QStringLiteral("退出登录"));
}

} // namespace

namespace {

TEST(UpdateDialogScheduleTest, AtMostOneUpdateDialogIsScheduledOrOpen) {
    using namespace std::chrono_literals;
    // The delay applies to optional updates and is long enough for a second request to arrive
    // before the first has opened.
    UpdateDialogSchedule schedule(200ms);
    QStringList opened;
    // A QPointer becomes null once its object is deleted, so it does not dangle after a dialog is
    // closed.
    QPointer<QObject> dialog;
    // Builds the callback that opens a dialog and records its name. The name is captured by value
    // because the reference parameter is gone when the callback runs later; the list and the
    // pointer outlive it and are captured by reference.
    const auto opener = [&](const QString& which) {
        return [&, which]() -> QObject* {
            opened << which;
            dialog = new QObject;
            return dialog.data();
        };
    };
    // Two optional updates in a row: one dialog, for the newer answer.
    schedule.request(opener(QStringLiteral("first")), false);
    schedule.request(opener(QStringLiteral("second")), false);
    EXPECT_TRUE(schedule.isScheduled());
    ASSERT_TRUE(testsupport::waitUntil([&] { return schedule.isOpen(); }));
    EXPECT_EQ(opened, QStringList{QStringLiteral("second")});

    // While it is open, further answers open nothing.
    schedule.request(opener(QStringLiteral("third")), true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(schedule.isScheduled());
    EXPECT_EQ(opened.size(), 1);

    // Closed: a mandatory update opens right after this turn, ahead of a pending optional one.
    delete dialog.data();
    schedule.request(opener(QStringLiteral("optional")), false);
    schedule.request(opener(QStringLiteral("mandatory")), true);
    // The limit of 150 ms lies below the 200 ms delay, so a mandatory update that waited like an
    // optional one would fail here.
    ASSERT_TRUE(testsupport::waitUntil([&] { return schedule.isOpen(); }, 150ms));
    EXPECT_EQ(opened.last(), QStringLiteral("mandatory"));
    // The two are "second" and "mandatory"; the pending "optional" has not opened.
    EXPECT_EQ(opened.size(), 2);
    delete dialog.data();
}

} // namespace
