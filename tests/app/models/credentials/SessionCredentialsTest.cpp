/*
 * Checks how a stored session record is read from JSON text, written back, and how its timestamps
 * are parsed and formatted. Reading tests start from one valid record and patch single fields,
 * then look at whether the reader gives a record or an empty optional. The later tests follow
 * instants through conversion to UTC, microsecond output and the odd corners of the calendar.
 */
#include "app/models/SessionCredentials.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// The expiry has a +08:00 offset so that conversion to UTC is visible. The last three fields are
// null, which the reader accepts for them.
nlohmann::json validRecord() {
    return {{"version", 1},
            {"session_mode", "rotation_v1"},
            {"access_token", "access"},
            {"refresh_token", "refresh"},
            {"session_id", "session"},
            {"user_id", "user"},
            {"user_email", "ada@example.test"},
            {"login_type", "email"},
            {"refresh_expires_at", "2026-12-15T10:20:05+08:00"},
            {"device_id", "device"},
            {"access_expires_at", nullptr},
            {"user_name", nullptr},
            {"user_photo_url", nullptr}};
}

// Applies a patch to the valid record and reads the result. JSON null sets a field to null, so
// leaving a field out needs the marker "<absent>" instead.
std::optional<SessionCredentials> readPatched(const nlohmann::json& patch) {
    auto record = validRecord();
    for (const auto& [key, value] : patch.items()) {
        if (value.is_string() && value == "<absent>") {
            record.erase(key);
        } else {
            record[key] = value;
        }
    }
    // The record is turned into text first because the reader takes a string, not a parsed object.
    return SessionCredentials::fromJsonString(QString::fromStdString(record.dump()));
}

} // namespace

TEST(SessionCredentials, ReadingAcceptsWhatThePartAllows) {
    // A version that is missing or 7 does not stop the reading, and a user email of one space
    // passes where an empty one is refused in the next test.
    for (const char* patch : {R"({})", R"({"version":"<absent>"})", R"({"version":7})",
                              R"({"session_mode":"<absent>"})", R"({"session_mode":null})",
                              R"({"user_name":"<absent>"})", R"({"user_email":" "})",
                              R"({"access_expires_at":"2026-12-15T02:20:05.5Z"})"}) {
        SCOPED_TRACE(patch);
        const auto record = readPatched(nlohmann::json::parse(patch));
        ASSERT_TRUE(record);
        // A session mode that is missing or null reads as "rotation_v1", the same value the
        // unpatched record holds.
        EXPECT_EQ(record->sessionMode(), QStringLiteral("rotation_v1"));
    }
}

TEST(SessionCredentials, ReadingRejectsEveryDefectWithoutThrowing) {
    // The access expiry may be null, but once present it must be a string holding a valid time; a
    // number or other text rejects the whole record.
    for (const char* patch :
         {R"({"session_mode":"stable_v1"})", R"({"device_id":""})", R"({"user_email":""})",
          R"({"access_token":"<absent>"})", R"({"refresh_token":null})", R"({"session_id":5})",
          R"({"refresh_expires_at":"someday"})", R"({"access_expires_at":"not a time"})",
          R"({"access_expires_at":12})", R"({"user_name":true})", R"({"login_type":[]})"}) {
        SCOPED_TRACE(patch);
        EXPECT_FALSE(readPatched(nlohmann::json::parse(patch)));
    }
    // These fail before any field is looked at: blank text, valid JSON that is not an object, a
    // cut-off object, and a null string.
    for (const QString& text : {QStringLiteral("   "), QStringLiteral("[]"), QStringLiteral("{"),
                                QStringLiteral("\"text\""), QString()}) {
        EXPECT_FALSE(SessionCredentials::fromJsonString(text));
    }
    EXPECT_FALSE(SessionCredentials::fromJsonString(std::nullopt));
}

TEST(SessionCredentials, InstantsAreConvertedToUtcAndWrittenWithMicrosecondsOnlyWhenPresent) {
    const auto record = readPatched(nlohmann::json::object());
    ASSERT_TRUE(record);
    // 10:20:05 at +08:00 is 02:20:05 in UTC. With no microseconds to show, the fraction has three
    // digits.
    EXPECT_EQ(Iso8601::format(record->refreshExpiresAt()),
              QStringLiteral("2026-12-15T02:20:05.000Z"));

    const Instant precise =
        *Iso8601::parse(QStringLiteral("2026-12-15T02:20:05Z")) + std::chrono::microseconds(123456);
    // The photo URL argument is left out and must appear as null at the end of the written text.
    const SessionCredentials written(QStringLiteral("stable_v2"), QStringLiteral("a"),
                                     QStringLiteral("r"), QStringLiteral("s"), QStringLiteral("u"),
                                     QStringLiteral("e"), QStringLiteral("email"), precise,
                                     QStringLiteral("d"), precise, QStringLiteral("Ada"));
    const QString text = written.encode();
    EXPECT_TRUE(text.startsWith(QStringLiteral(R"({"version":1,"session_mode":"stable_v2",)")));
    EXPECT_TRUE(
        text.contains(QStringLiteral(R"("refresh_expires_at":"2026-12-15T02:20:05.123456Z")")));
    EXPECT_TRUE(text.endsWith(QStringLiteral(R"("user_name":"Ada","user_photo_url":null})")));
    const auto back = SessionCredentials::fromJsonString(text);
    ASSERT_TRUE(back);
    // Equality here is exact, so the 123456 microseconds must survive both writing and reading.
    EXPECT_EQ(back->refreshExpiresAt(), precise);
    EXPECT_EQ(back->accessExpiresAt(), precise);
    EXPECT_EQ(back->copyWith(precise + std::chrono::hours(1)).refreshExpiresAt(),
              precise + std::chrono::hours(1));
}

TEST(Iso8601, FormatsAndParsesTheEdgesOfTheCalendar) {
    EXPECT_EQ(Iso8601::format(Iso8601::fromMicroseconds(0)),
              QStringLiteral("1970-01-01T00:00:00.000Z"));
    // One microsecond before the epoch must round down into the previous day, not towards zero, or
    // the fraction would come out negative.
    EXPECT_EQ(Iso8601::format(Iso8601::fromMicroseconds(-1)),
              QStringLiteral("1969-12-31T23:59:59.999999Z"));
    const auto farFuture = Iso8601::parse(QStringLiteral("+012345-01-02T03:04:05Z"));
    ASSERT_TRUE(farFuture);
    EXPECT_EQ(Iso8601::format(*farFuture), QStringLiteral("+012345-01-02T03:04:05.000Z"));
    // A space may stand for the T, the offset may lack its colon, and the seventh fraction digit
    // is dropped. Local 02:20:05 at -01:30 is 03:50:05 in UTC.
    EXPECT_EQ(Iso8601::parse(QStringLiteral("2026-12-15 02:20:05.1234567-0130")),
              Iso8601::parse(QStringLiteral("2026-12-15T03:50:05.123456Z")));
    // Out-of-range parts are refused rather than carried over: February 30 does not become March
    // 2, and hour 24 does not become the next day.
    for (const char* bad : {"2026-02-30T00:00:00Z", "2026-13-01T00:00:00Z", "2026-01-01T24:00:00Z",
                            "2026-01-01T00:00:00+25:00", "2026-01-01T00:00:00Zjunk", "20261", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(Iso8601::parse(QString::fromLatin1(bad)));
    }
}
