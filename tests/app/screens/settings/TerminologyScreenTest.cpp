/*
 * Tests the terminology page and its preset editor against the store they write to. Presets are
 * usually saved straight to the store for user-1 before the page is built, and then edited or
 * deleted through the page. Results are read back from the store as well as from the rows, since
 * the rows reload some time after a write. Row widgets are found by a fixed prefix plus the preset
 * id, so a renamed preset keeps its row name.
 */
#include "app/screens/terminology/TerminologyScreen.h"
#include "app/screens/terminology/PresetEditor.h"
#include "tests/app/screens/settings/SettingsFixture.h"

#include <QLineEdit>
#include <QToolButton>

namespace {

// Builds an English to Chinese preset with numbered phrases: terms = 3 gives "term 0" to "term 2",
// paired with "词 0" to "词 2".
TerminologyPreset presetNamed(const char* id, const char* name, int terms = 1) {
    TerminologyPreset preset{QString::fromLatin1(id),
                             QString::fromLatin1(name),
                             QStringLiteral("en"),
                             QStringLiteral("zh"),
                             {}};
    for (int i = 0; i < terms; ++i) {
        preset.phrases.append({QStringLiteral("term %1").arg(i), QStringLiteral("词 %1").arg(i)});
    }
    return preset;
}

class TerminologyScreenTest : public SettingsFixture {
protected:
    std::shared_ptr<TerminologyStore> store() { return container->read(terminologyStoreProvider); }
    // Reads user-1 whoever is signed in, and keeps the stored order. Tests rely on both.
    QStringList storedNames() {
        QStringList names;
        for (const TerminologyPreset& preset :
             testsupport::runCoro(store()->load(QStringLiteral("user-1")))) {
            names << preset.name;
        }
        return names;
    }
    TerminologyScreen* makePage() {
        // The window owns the page, and the fixture keeps a plain pointer to it.
        page = new TerminologyScreen(*container, true, &window);
        if (!window.layout()) {
            new QVBoxLayout(&window);
        }
        window.layout()->addWidget(page);
        window.show();
        return page;
    }
    // Tells whether a row exists, not whether it can be seen.
    bool listed(const char* id) {
        return page->findChild<QWidget*>(QStringLiteral("terminology-preset-") +
                                         QString::fromLatin1(id)) != nullptr;
    }
    void waitListed(const char* id) {
        ASSERT_TRUE(testsupport::waitUntil([&] { return listed(id); })) << id;
    }
    PresetEditor* openEditorOn(const char* id) {
        auto* row = page->findChild<QAbstractButton*>(QStringLiteral("terminology-preset-") +
                                                      QString::fromLatin1(id));
        // ASSERT_NE cannot be used in a function that returns a value. Without a row nothing is
        // clicked, the wait for the editor runs out and the caller gets null, so callers have to
        // check the result.
        EXPECT_NE(row, nullptr);
        if (row) {
            row->click();
        }
        return waitDialog<PresetEditor>("preset-editor");
    }

    TerminologyScreen* page = nullptr;
};

TEST_F(TerminologyScreenTest, SignedOutTheScreenIsEmpty) {
    settle();
    makePage();
    // The explanation exists even when nobody is signed in, but it stays hidden.
    EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("terminology-explanation"))->isVisible());
}

TEST_F(TerminologyScreenTest, EditingMovesThePresetToTheEndAndRowsNameTheDirection) {
    signIn();
    // The order matters here: saving an edited "a" turns a, b into b, a. The three terms of "a"
    // are the number at the end of its subtitle.
    testsupport::runCoro(store()->save(QStringLiteral("user-1"),
                                       {presetNamed("a", "Alpha", 3), presetNamed("b", "Beta")}));
    makePage();
    waitListed("a");
    EXPECT_EQ(text(page, "terminology-preset-a-subtitle"), QStringLiteral("English → Chinese · 3"));

    PresetEditor* editor = openEditorOn("a");
    ASSERT_NE(editor, nullptr);
    auto* name = editor->findChild<QLineEdit*>(QStringLiteral("preset-name"));
    name->setText(QStringLiteral("Alpha 2"));
    press(editor, "preset-save");
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return storedNames() == QStringList{QStringLiteral("Beta"), QStringLiteral("Alpha 2")};
    }));
    // A separate wait, because the store can already hold the new name while the row still shows
    // the old one.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return text(page, "terminology-preset-a-title") == QStringLiteral("Alpha 2"); }));
}

TEST_F(TerminologyScreenTest, TheEditorKeepsItsRulesOpenAndLimitsTheRows) {
    signIn();
    makePage();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return page->findChild<QPushButton*>(QStringLiteral("terminology-new")); }));
    page->findChild<QPushButton*>(QStringLiteral("terminology-new"))->click();
    auto* editor = waitDialog<PresetEditor>("preset-editor");
    ASSERT_NE(editor, nullptr);
    editor->findChild<QLineEdit*>(QStringLiteral("preset-name"))->setText(QStringLiteral("New"));
    // Leaves the new preset without terms. Saving must then show the error and keep the editor
    // open, so the user's input is not lost.
    editor->findChild<QToolButton*>(QStringLiteral("preset-term-remove"))->click();
    QCoreApplication::processEvents();
    press(editor, "preset-save");
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(text(editor, "preset-error"), QStringLiteral("Use 1–100 terms."));

    auto* add = editor->findChild<QPushButton*>(QStringLiteral("preset-add-term"));
    // Fills the editor up to the store type's own limit, where adding is switched off. Removing a
    // single row must switch it on again.
    while (editor->termRows() < TerminologyPreset::kMaxPhrases) {
        add->click();
    }
    EXPECT_FALSE(add->isEnabled());
    editor->findChild<QToolButton*>(QStringLiteral("preset-term-remove"))->click();
    EXPECT_TRUE(add->isEnabled());
    press(editor, "preset-cancel");
    QCoreApplication::processEvents();
    // Cancelling must write nothing, although a name was typed and many rows were added.
    EXPECT_TRUE(storedNames().isEmpty());
}

TEST_F(TerminologyScreenTest, DeletingClearsTheSelectionOnlyForThatPresetAndQuickWritesAllLand) {
    signIn();
    testsupport::runCoro(store()->save(
        QStringLiteral("user-1"),
        {presetNamed("a", "Alpha"), presetNamed("b", "Beta"), presetNamed("c", "Gamma")}));
    container->set(selectedTerminologyPresetProvider, QStringLiteral("b"));
    makePage();
    waitListed("a");

    // Deleting a preset that is not selected leaves the selection on "b". Deleting "b" itself,
    // further down, has to reset it to no value.
    testsupport::runCoro(page->deletePreset(QStringLiteral("a")));
    EXPECT_EQ(container->read(selectedTerminologyPresetProvider), QStringLiteral("b"));
    // Two deletions in quick succession, the second before the list on screen reloaded.
    auto first = toolkit::SharedFuture<void>::fromTask(page->deletePreset(QStringLiteral("b")));
    auto second = toolkit::SharedFuture<void>::fromTask(page->deletePreset(QStringLiteral("c")));
    testsupport::runFuture(first);
    testsupport::runFuture(second);
    EXPECT_EQ(storedNames(), QStringList{});
    EXPECT_EQ(container->read(selectedTerminologyPresetProvider), std::nullopt);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !listed("b") && !listed("c"); }));
}

TEST_F(TerminologyScreenTest, AnEditFinishedAfterAnotherUserSignedInIsDropped) {
    endpoints.addAccount({QStringLiteral("user-2"), QStringLiteral("bo@example.test"),
                          QStringLiteral("bo-password"), QStringLiteral("Bo")});
    signIn();
    testsupport::runCoro(store()->save(QStringLiteral("user-1"), {presetNamed("a", "Alpha")}));
    makePage();
    waitListed("a");
    PresetEditor* editor = openEditorOn("a");
    ASSERT_NE(editor, nullptr);
    editor->findChild<QLineEdit*>(QStringLiteral("preset-name"))
        ->setText(QStringLiteral("Changed"));
    ASSERT_TRUE(testsupport::runCoro(notifier().logout()));
    ASSERT_TRUE(testsupport::runCoro(
        notifier().login(QStringLiteral("bo@example.test"), QStringLiteral("bo-password"))));
    // The change of user may already have closed the editor, and the test accepts that. If it is
    // still open, pressing save must have no effect.
    if (window.findChild<PresetEditor*>()) {
        press(window.findChild<PresetEditor*>(), "preset-save");
    }
    QCoreApplication::processEvents();
    // The old user's preset keeps its name, and the edit must not turn up among the new user's
    // presets either.
    EXPECT_EQ(storedNames(), QStringList{QStringLiteral("Alpha")});
    EXPECT_TRUE(testsupport::runCoro(store()->load(QStringLiteral("user-2"))).isEmpty());
}

TEST_F(TerminologyScreenTest, SettingsOpensThePresetsAsAPageWithAWayBack) {
    signIn();
    makeScreen();
    waitReady();
    clickItem("settings-terminology");
    // The page is a child of the settings screen and must be there as soon as the click returns.
    // Going back may remove it later, hence the wait below.
    auto* pushed = screen->findChild<TerminologyScreen*>();
    ASSERT_NE(pushed, nullptr);
    EXPECT_TRUE(pushed->isVisible());
    EXPECT_EQ(text(pushed, "terminology-title"), QStringLiteral("Terminology presets"));
    pushed->findChild<QToolButton*>(QStringLiteral("terminology-back"))->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !screen->findChild<TerminologyScreen*>(); }));
    EXPECT_TRUE(shown(screen, "settings-content"));
}

} // namespace

// The rows and the "New preset" button line up with the explanation above them.
TEST_F(TerminologyScreenTest, TheListIsAlignedLeftWithTheExplanation) {
    signIn();
    testsupport::runCoro(store()->save(QStringLiteral("user-1"), {presetNamed("a", "Alpha")}));
    makePage();
    waitListed("a");
    // Delivers queued layout requests first, so the positions measured below are final.
    QCoreApplication::sendPostedEvents();
    // Positions are converted to page coordinates, so widgets with different parents can be
    // compared. A missing widget fails the test and gives -1.
    const auto leftOf = [&](const QString& name) {
        auto* widget = page->findChild<QWidget*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget ? widget->mapTo(page, QPoint(0, 0)).x() : -1;
    };
    const int explanation = leftOf(QStringLiteral("terminology-explanation"));
    EXPECT_EQ(leftOf(QStringLiteral("terminology-preset-a")), explanation);
    EXPECT_EQ(leftOf(QStringLiteral("terminology-new")), explanation);
}
