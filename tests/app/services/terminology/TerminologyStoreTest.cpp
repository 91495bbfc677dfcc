/*
 * Drives the terminology store over a real JSON preference file and over an in-memory one that can
 * be told to refuse writes or removals, then checks the providers that cache what the store loads.
 * Coroutines are run to their end with runCoro before the next step, so saves and loads follow
 * each other in strict order. Failures are matched by exception type and message, and the store is
 * read again after a refused save to show that the earlier presets are still there.
 */
#include "app/providers/TerminologyProviders.h"
#include "tests/support/CoroTest.h"
#include "toolkit/core/Errors.h"
#include "toolkit/plugins/preferences/InMemoryPreferences.h"
#include "toolkit/plugins/preferences/JsonFilePreferences.h"
#include "toolkit/state/ProviderContainer.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include <stdexcept>

namespace {

// The id also goes into the name while the languages and the translation stay fixed, so two
// presets differ only by id and source. A source made of spaces gives a preset that the store
// rejects.
TerminologyPreset storedPreset(const QString& id, const QString& source) {
    return TerminologyPreset{id,
                             QStringLiteral("Preset ") + id,
                             QStringLiteral("zh"),
                             QStringLiteral("en"),
                             {{source, QStringLiteral("translation")}}};
}

// Turns just the named error type into text; an exception of another type escapes and fails the
// calling test. The marker for success equals none of the expected messages, so a call that
// wrongly succeeds shows up as a plain mismatch.
template <typename Error, typename T> QString terminologyError(QCoro::Task<T> task) {
    try {
        testsupport::runCoro(std::move(task));
    } catch (const Error& error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("<no error>");
}

// A store over a real preference file in a folder of its own.
struct StoreOnFile {
    // Members are built in this order and destroyed in reverse: the path needs the folder, and the
    // store needs the preferences.
    QTemporaryDir folder;
    std::shared_ptr<toolkit::JsonFilePreferences> preferences =
        std::make_shared<toolkit::JsonFilePreferences>(
            folder.filePath(QStringLiteral("prefs.json")));
    TerminologyStore store{preferences};

    // Filters by prefix so that unrelated entries in the same file, such as app_locale, are not
    // counted.
    QStringList presetKeys() const {
        return preferences->keys().filter(QRegularExpression(QStringLiteral("^terminology-v1-")));
    }
};

TEST(TerminologyStoreTest, EachUsersPresetsAreKeptApartInTheirOrder) {
    StoreOnFile file;
    EXPECT_TRUE(testsupport::runCoro(file.store.load(QStringLiteral("alice"))).isEmpty());

    // The ids run "2" then "1", so a store that sorted by id would fail, and " b " carries the
    // spaces that must be trimmed.
    const QList<TerminologyPreset> alice{storedPreset(QStringLiteral("2"), QStringLiteral(" b ")),
                                         storedPreset(QStringLiteral("1"), QStringLiteral("a"))};
    testsupport::runCoro(file.store.save(QStringLiteral("alice"), alice));
    testsupport::runCoro(file.store.save(QStringLiteral("bob"),
                                         {storedPreset(QStringLiteral("9"), QStringLiteral("z"))}));

    // Read back from the file by a new store: the order kept, the terms trimmed.
    toolkit::JsonFilePreferences reopened(file.folder.filePath(QStringLiteral("prefs.json")));
    // The empty deleter makes this pointer non-owning, because reopened lives on the stack. It is
    // declared before the store and therefore outlives it.
    TerminologyStore again(std::shared_ptr<toolkit::Preferences>(&reopened, [](auto*) {}));
    const auto loaded = testsupport::runCoro(again.load(QStringLiteral("alice")));
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded[0].id, QStringLiteral("2"));
    EXPECT_EQ(loaded[0].phrases.front().source, QStringLiteral("b"));
    // This preset had nothing to trim and can be compared whole; the first one comes back changed
    // from " b " to "b".
    EXPECT_EQ(loaded[1], alice[1]);
    EXPECT_EQ(testsupport::runCoro(again.load(QStringLiteral("bob"))).front().id,
              QStringLiteral("9"));
    // User ids are case-sensitive, so "Alice" does not see the presets of "alice".
    EXPECT_TRUE(testsupport::runCoro(again.load(QStringLiteral("Alice"))).isEmpty());

    // The keys name no user: a digest of the id.
    const QStringList keys = file.presetKeys();
    // One key for each user who saved, however many presets the list holds: alice's two share one.
    ASSERT_EQ(keys.size(), 2);
    for (const QString& key : keys) {
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^terminology-v1-[0-9a-f]{64}$"))
                        .match(key)
                        .hasMatch())
            << key.toStdString();
    }
}

TEST(TerminologyStoreTest, ASaveThatCannotBeCompleteWritesNothing) {
    StoreOnFile file;
    const QList<TerminologyPreset> kept{storedPreset(QStringLiteral("1"), QStringLiteral("a"))};
    testsupport::runCoro(file.store.save(QStringLiteral("alice"), kept));

    QList<TerminologyPreset> withInvalid = kept;
    // The first preset is valid, so one bad entry must be enough to refuse the whole list.
    withInvalid.append(storedPreset(QStringLiteral("2"), QStringLiteral("   ")));
    EXPECT_EQ(terminologyError<std::invalid_argument>(
                  file.store.save(QStringLiteral("alice"), withInvalid)),
              QStringLiteral("Invalid terminology preset"));
    EXPECT_EQ(terminologyError<std::invalid_argument>(file.store.save(QString(), kept)),
              QStringLiteral("Missing preset owner"));
    EXPECT_EQ(testsupport::runCoro(file.store.load(QStringLiteral("alice"))), kept);
    // Still only alice's key: the save without an owner created none.
    EXPECT_EQ(file.presetKeys().size(), 1);

    auto memory = std::make_shared<toolkit::InMemoryPreferences>();
    TerminologyStore refusing(memory);
    // This save has to succeed first, because refusal is set per key and the key is known only
    // once it has been written.
    testsupport::runCoro(refusing.save(QStringLiteral("alice"), kept));
    for (const QString& key : memory->keys()) {
        memory->setSetRefused(key, true);
    }
    // Saving an empty list is still a write under the existing key, so it meets the refusal and
    // the earlier list stays.
    EXPECT_EQ(terminologyError<toolkit::StateError>(refusing.save(QStringLiteral("alice"), {})),
              QStringLiteral("Preset could not be saved"));
    EXPECT_EQ(testsupport::runCoro(refusing.load(QStringLiteral("alice"))), kept);
}

TEST(TerminologyStoreTest, ClearAllRemovesEveryUsersPresetsAndNothingElse) {
    StoreOnFile file;
    file.preferences->setString(QStringLiteral("app_locale"), QStringLiteral("zh_CN"));
    for (const char* user : {"alice", "bob"}) {
        testsupport::runCoro(file.store.save(
            QString::fromLatin1(user), {storedPreset(QStringLiteral("1"), QStringLiteral("a"))}));
    }
    testsupport::runCoro(file.store.clearAll());
    EXPECT_TRUE(file.presetKeys().isEmpty());
    EXPECT_TRUE(testsupport::runCoro(file.store.load(QStringLiteral("bob"))).isEmpty());
    EXPECT_EQ(file.preferences->getString(QStringLiteral("app_locale")), QStringLiteral("zh_CN"));

    auto memory = std::make_shared<toolkit::InMemoryPreferences>();
    TerminologyStore refusing(memory);
    testsupport::runCoro(refusing.save(QStringLiteral("alice"),
                                       {storedPreset(QStringLiteral("1"), QStringLiteral("a"))}));
    // Only alice has saved here, so the first key is hers.
    memory->setRemoveRefused(memory->keys().front(), true);
    EXPECT_EQ(terminologyError<toolkit::StateError>(refusing.clearAll()),
              QStringLiteral("Preset could not be cleared"));
}

TEST(TerminologyStoreTest, AStoredValueOfTheWrongShapeFailsTheLoad) {
    // In turn: an object where a list is expected, text that is not JSON, an entry with nothing
    // but an id, and a list holding a number instead of an object.
    for (const char* stored : {R"({"id":"1"})", "not json", R"([{"id":"1"}])", "[1]"}) {
        auto memory = std::make_shared<toolkit::InMemoryPreferences>();
        TerminologyStore store(memory);
        // Saving an empty list makes the store create its key, which the test can then overwrite
        // without working out the digest.
        testsupport::runCoro(store.save(QStringLiteral("alice"), {}));
        memory->setString(memory->keys().front(), QString::fromLatin1(stored));
        EXPECT_THROW(testsupport::runCoro(store.load(QStringLiteral("alice"))),
                     toolkit::FormatError)
            << stored;
    }
}

TEST(TerminologyCellsTest, PresetsAreCachedPerUserUntilInvalidated) {
    auto memory = std::make_shared<toolkit::InMemoryPreferences>();
    auto store = std::make_shared<TerminologyStore>(memory);
    toolkit::state::ProviderContainer container;
    // The container and the test share one store, so the test can save behind the cache's back.
    container.overrideWith(terminologyStoreProvider, store);

    const auto alice = terminologyPresetsProvider(QStringLiteral("alice"));
    // Waits for the first load to finish, so that the read below finds a value.
    testsupport::runFuture(container.future(alice));
    EXPECT_TRUE(container.read(alice).value().isEmpty());

    testsupport::runCoro(store->save(QStringLiteral("alice"),
                                     {storedPreset(QStringLiteral("1"), QStringLiteral("a"))}));
    EXPECT_TRUE(container.read(alice).value().isEmpty()) << "kept until invalidated";
    container.invalidate(alice);
    testsupport::runFuture(container.future(alice));
    EXPECT_EQ(container.read(alice).value().size(), 1);
    EXPECT_TRUE(
        container.read(terminologyPresetsProvider(QStringLiteral("bob"))).value().isEmpty());

    // Alice's is the only key, as bob was merely loaded. An object in place of the list makes her
    // next load fail.
    memory->setString(memory->keys().front(), QStringLiteral("{}"));
    // No user is named here, and alice's cached list is dropped all the same.
    container.invalidate(terminologyPresetsProvider);
    EXPECT_TRUE(container.read(alice).hasError()) << "a broken store reaches the watchers";

    EXPECT_EQ(container.read(selectedTerminologyPresetProvider), std::nullopt);
    // The selection is held apart from the lists: the id is accepted although alice's presets are
    // in error at this point.
    container.set(selectedTerminologyPresetProvider, QStringLiteral("1"));
    EXPECT_EQ(container.read(selectedTerminologyPresetProvider), QStringLiteral("1"));
}

} // namespace
