/*
 * Exercises the system keychain by two roads, directly in this process and through a helper
 * process, and expects the same behaviour from both. The tests go from single entries, over
 * entries shared between the roads, to whole sessions saved by the storage service on top. The
 * last test covers a session bus without a keyring, where each call has to fail with a definite
 * reason. The asynchronous calls are made synchronous by runCoro, which also rethrows their
 * errors.
 */
#include "app/services/SecureStorageService.h"
#include "tests/support/CoroTest.h"
#include "toolkit/plugins/preferences/InMemoryPreferences.h"
#include "toolkit/plugins/secure_storage/KeychainProcessStorage.h"
#include "toolkit/plugins/secure_storage/KeychainSecureStorage.h"

#include <QUuid>
#include <gtest/gtest.h>

using testsupport::runCoro;

namespace {

// A service name of its own per run, so runs never see each other's entries.
QString uniqueService() {
    return QStringLiteral("com.orvanta.app.test-") +
           QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The keychain in this process, and through the helper process the program uses, each on a
// service of its own.
std::vector<std::pair<const char*, std::shared_ptr<toolkit::SecureStorage>>>
keychains(const QString& service = {}, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    // A given service name is used by both stores, so each sees the other's entries; without one,
    // each store gets a fresh name. The helper's bound is five seconds longer, 35 s against 30 s
    // by default.
    const QString inProcess = service.isEmpty() ? uniqueService() : service;
    const QString helper = service.isEmpty() ? uniqueService() : service;
    return {
        {"in process", std::make_shared<toolkit::KeychainSecureStorage>(inProcess, bound)},
        {"helper process",
         std::make_shared<toolkit::KeychainProcessStorage>(
             QStringLiteral(ORVANTA_KEYCHAIN_HELPER),
             QStringList{QStringLiteral("--service"), helper}, bound + std::chrono::seconds(5))},
    };
}

} // namespace

TEST(KeychainSystem, EntriesRoundTripAndAbsentEntriesAreNotErrors) {
    for (const auto& [name, store] : keychains()) {
        SCOPED_TRACE(name);
        const QString key = QStringLiteral("entry");
        // An absent entry reads as an empty result; a thrown error would leave runCoro and fail
        // the test.
        EXPECT_FALSE(runCoro(store->read(key)));
        // The check mark is outside Latin-1, so the text must survive both roads as Unicode.
        runCoro(store->write(key, QStringLiteral("first value ✓")));
        EXPECT_EQ(runCoro(store->read(key)), QStringLiteral("first value ✓"));
        runCoro(store->write(key, QStringLiteral("second")));
        EXPECT_EQ(runCoro(store->read(key)), QStringLiteral("second"));
        runCoro(store->remove(key));
        EXPECT_FALSE(runCoro(store->read(key)));
        runCoro(store->remove(key)); // removing what is gone succeeds
    }
}

// Index 0 is the in-process store and index 1 the helper, in the order keychains() lists them.
// Writing, overwriting and removing each cross from one road to the other, which works only
// because both were given the same service name.
TEST(KeychainSystem, WhatOneRoadStoresTheOtherReads) {
    const QString service = uniqueService();
    const auto roads = keychains(service);
    const QString key = QStringLiteral("entry");
    runCoro(roads[0].second->write(key, QStringLiteral("stored in process")));
    EXPECT_EQ(runCoro(roads[1].second->read(key)), QStringLiteral("stored in process"));
    runCoro(roads[1].second->write(key, QStringLiteral("stored by the helper")));
    EXPECT_EQ(runCoro(roads[0].second->read(key)), QStringLiteral("stored by the helper"));
    runCoro(roads[1].second->remove(key));
    EXPECT_FALSE(runCoro(roads[0].second->read(key)));
}

TEST(KeychainSystem, SessionIsSavedVerifiedReadAndClearedInTheRealKeychain) {
    for (const auto& [name, store] : keychains()) {
        SCOPED_TRACE(name);
        auto preferences = std::make_shared<toolkit::InMemoryPreferences>();
        SecureStorageService service(store, preferences);
        const QString deviceId = runCoro(service.getOrCreateDeviceId());
        EXPECT_EQ(deviceId.size(), 43);
        // The second call has to find the stored id; a newly generated one would differ.
        EXPECT_EQ(runCoro(service.getOrCreateDeviceId()), deviceId);

        const SessionCredentials session(
            QStringLiteral("rotation_v1"), QStringLiteral("access"), QStringLiteral("refresh"),
            QStringLiteral("session"), QStringLiteral("user"), QStringLiteral("ada@example.test"),
            QStringLiteral("email"), *Iso8601::parse(QStringLiteral("2030-01-01T00:00:00.000001Z")),
            deviceId);
        ASSERT_TRUE(runCoro(service.saveSession(session)));
        const auto restored = runCoro(service.readSession());
        ASSERT_TRUE(restored);
        // Comparing the encoded forms covers the whole serialised session in one check.
        EXPECT_EQ(restored->encode(), session.encode());

        EXPECT_TRUE(runCoro(service.clearLoginInfo()));
        EXPECT_FALSE(runCoro(service.readSession()));
        EXPECT_EQ(runCoro(service.getOrCreateDeviceId()), deviceId) << "the device id stays";
        // Clearing the login keeps the device id, so it is removed by hand; otherwise each run
        // would leave an entry in the real keychain under its own service name.
        runCoro(store->remove(SecureStorageService::kDeviceId));
    }
}

// Run by keychain_missing_system_test, on a session bus with no keyring service.
TEST(KeychainMissing, EveryOperationFailsAsUnavailableInsteadOfWaitingForTheBus) {
    // Bounds far above the bus's own time-out: only the probe can end these calls as
    // `unavailable`.
    const auto reasonOf = [](auto&& call) {
        // A call that succeeds gives an empty optional, which does not equal `unavailable`. Other
        // exceptions pass through, among them the runtime_error runCoro throws after its default
        // 10 s, so a call that hangs fails the test as well.
        try {
            call();
        } catch (const toolkit::SecureStorageError& error) {
            return std::optional(error.reason());
        }
        return std::optional<toolkit::SecureStorageError::Reason>();
    };
    const auto unavailable = toolkit::SecureStorageError::Reason::unavailable;
    const QString service = QStringLiteral("com.orvanta.app.missing-test");
    for (const auto& road : keychains(service, std::chrono::minutes(10))) {
        SCOPED_TRACE(road.first);
        // Named, not a structured binding: clang 14 cannot capture those in a lambda.
        const std::shared_ptr<toolkit::SecureStorage>& store = road.second;
        EXPECT_EQ(reasonOf([&] { runCoro(store->read(QStringLiteral("entry"))); }), unavailable);
        EXPECT_EQ(
            reasonOf([&] { runCoro(store->write(QStringLiteral("entry"), QStringLiteral("v"))); }),
            unavailable);
        EXPECT_EQ(reasonOf([&] { runCoro(store->remove(QStringLiteral("entry"))); }), unavailable);

        // What the sign-in state reads at start fails the same way.
        SecureStorageService session(store, std::make_shared<toolkit::InMemoryPreferences>());
        // The storage service has to pass the store's error on: an empty result would make a
        // missing keyring look like a user who is not signed in.
        EXPECT_EQ(reasonOf([&] { runCoro(session.readSession()); }), unavailable);
    }
}
