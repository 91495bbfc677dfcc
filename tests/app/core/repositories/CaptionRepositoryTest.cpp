/*
 * Runs the caption repository against a real SQLite file in a temporary directory and checks what
 * a session leaves in the database. A session is begun, receives checkpoints of segments, and is
 * then finished by its writer or closed by recovery, which turns its texts into a history entry.
 * The tests drive these steps through the repository and look at the result with direct queries on
 * the same database. Triggers and hand-edited payloads provoke failures in the middle of a step,
 * to show what is rolled back and what stays.
 */
#include "app/core/repositories/CaptionRepository.h"
#include "app/core/database/RowReader.h"

#include "tests/support/CoroTest.h"

#include <QTemporaryDir>

#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using testsupport::runCoro;

// Sessions begun successfully in these tests have keys made of the user's id, a dash and a number.
const QString kUser = QStringLiteral("user-1");
const QString kSession = QStringLiteral("user-1-1700000000000000");

// The epoch 2 and the source "system" are fixed and go into the key, while text, status and
// revision do not. A segment with the same id and an empty text can therefore be used just to
// obtain a key.
CaptionSegment segment(QString id, QString text, CaptionStatus status = CaptionStatus::partial,
                       CaptionKind kind = CaptionKind::source, qint64 revision = 1,
                       std::optional<QString> sourceId = std::nullopt) {
    return CaptionSegment(std::move(id), kind, 2, QStringLiteral("system"), revision,
                          std::move(text), status, std::move(sourceId), std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

class CaptionRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_db = std::make_shared<AppDatabase>(m_dir.filePath(QStringLiteral("db.sqlite")));
        m_repo = std::make_unique<CaptionRepository>(m_db);
    }
    void begin(const QString& session = kSession, const QString& user = kUser) {
        runCoro(m_repo->begin(session, user, 1000, QStringLiteral("en"), QStringLiteral("zh")));
    }
    // Without ordinals the repository numbers new segments itself. The call is made as kUser
    // whatever the session, so it suits only that user's sessions.
    void checkpoint(std::vector<CaptionSegment> segments, QHash<QString, qint64> ordinals = {},
                    const QString& session = kSession) {
        runCoro(m_repo->checkpoint(kUser, session, std::move(segments), std::move(ordinals)));
    }
    // segment_key (with its NUL characters made visible), ordinal, payload status
    std::vector<std::tuple<QString, qint64, std::string>> stored() {
        return runCoro(m_db->run<std::vector<std::tuple<QString, qint64, std::string>>>(
            [](SQLite::Database& db) {
                std::vector<std::tuple<QString, qint64, std::string>> rows;
                // There is no filter on the session, so the result is clear only while a single
                // session has rows.
                SQLite::Statement q(db, "SELECT segment_key, ordinal, payload FROM "
                                        "caption_segments ORDER BY ordinal");
                while (q.executeStep()) {
                    // getString takes the stored byte length, so the key is not cut off at its
                    // first NUL character.
                    auto key = QString::fromStdString(q.getColumn(0).getString());
                    key.replace(QChar(0), QLatin1Char('|'));
                    auto payload = nlohmann::json::parse(q.getColumn(2).getString());
                    rows.emplace_back(key, q.getColumn(1).getInt64(),
                                      payload["status"].get<std::string>());
                }
                return rows;
            }));
    }
    CaptionSession session(const QString& key = kSession) {
        return runCoro(m_db->run<CaptionSession>([key](SQLite::Database& db) {
            SQLite::Statement q(db, "SELECT * FROM caption_sessions WHERE session_key = ?");
            q.bind(1, key.toStdString());
            // A missing session fails the test here instead of passing for one with empty fields.
            if (!q.executeStep()) {
                throw std::runtime_error("no session");
            }
            return RowReader::captionSession(q);
        }));
    }
    int count(const char* table) {
        return runCoro(m_db->run<int>([table](SQLite::Database& db) {
            // A table name cannot be bound as a parameter, so it is joined into the SQL; callers
            // pass only literals.
            return db.execAndGet(std::string("SELECT count(*) FROM ") + table).getInt();
        }));
    }

    // Declared before the database so that it is destroyed after the fixture's pointers to it.
    QTemporaryDir m_dir;
    std::shared_ptr<AppDatabase> m_db;
    std::unique_ptr<CaptionRepository> m_repo;
};

TEST_F(CaptionRepositoryTest, BeginChecksOwnerAndIdentity) {
    EXPECT_THROW(
        runCoro(m_repo->begin(kSession, QString(), 1, QStringLiteral("en"), QStringLiteral("zh"))),
        std::invalid_argument);
    // The refusal for an empty user comes without a session row being left behind.
    EXPECT_EQ(count("caption_sessions"), 0);
    begin();
    begin(); // the same identity again: nothing changes
    try {
        // Only the target language differs from the stored session, "ja" against "zh", and that is
        // enough for a mismatch.
        runCoro(m_repo->begin(kSession, kUser, 1000, QStringLiteral("en"), QStringLiteral("ja")));
        FAIL() << "identity mismatch accepted";
    } catch (const toolkit::StateError& error) {
        EXPECT_STREQ(error.what(), "Session identity mismatch");
    }
    auto row = session();
    EXPECT_EQ(row.outcome, QStringLiteral("active"));
    EXPECT_EQ(row.targetLanguage, QStringLiteral("zh"));
    // Beginning does not count as activity; the field stays empty until a checkpoint. Recovery
    // relies on this difference when it chooses an end time.
    EXPECT_FALSE(row.lastActivityAt.has_value());
    // Another user's key is not this user's session.
    EXPECT_THROW(runCoro(m_repo->begin(kSession, QStringLiteral("other"), 1000,
                                       QStringLiteral("en"), QStringLiteral("zh"))),
                 toolkit::StateError);
}

TEST_F(CaptionRepositoryTest, OrdinalsAndNulKeysSurviveEveryWrite) {
    begin();
    // With no ordinals given, A, B and C are numbered 0, 1 and 2 in the order of the vector.
    checkpoint({segment(QStringLiteral("A"), QStringLiteral("a")),
                segment(QStringLiteral("B"), QStringLiteral("b")),
                segment(QStringLiteral("C"), QStringLiteral("c"))});
    // C is already stored and keeps ordinal 2 although it now comes first; the new D takes the
    // next number, 3.
    checkpoint({segment(QStringLiteral("C"), QStringLiteral("c2"), CaptionStatus::partial,
                        CaptionKind::source, 2),
                segment(QStringLiteral("D"), QStringLiteral("d"))});
    auto e = segment(QStringLiteral("E"), QStringLiteral("e"));
    // Given ordinals win over stored ones: A moves from 0 to 30 and E enters at 40. The order
    // becomes B, C, D, A, E with 0 left unused.
    checkpoint({e, segment(QStringLiteral("A"), QStringLiteral("a2"), CaptionStatus::completed,
                           CaptionKind::source, 2)},
               {{e.key(), 40}, {segment(QStringLiteral("A"), {}).key(), 30}});
    const QString p = QStringLiteral("2|system|");
    using Row = std::tuple<QString, qint64, std::string>;
    EXPECT_EQ(stored(), (std::vector<Row>{{p + QStringLiteral("B"), 1, "partial"},
                                          {p + QStringLiteral("C"), 2, "partial"},
                                          {p + QStringLiteral("D"), 3, "partial"},
                                          {p + QStringLiteral("A"), 30, "completed"},
                                          {p + QStringLiteral("E"), 40, "partial"}}));
    EXPECT_TRUE(session().lastActivityAt.has_value());

    // Read back whole: the keys with their NUL characters find their segments again.
    auto reducer = runCoro(m_repo->read(kUser, kSession));
    // Segments come back in ordinal order, so index 0 is B with ordinal 1 and index 1 is C with
    // its second text.
    auto segments = reducer->segments();
    ASSERT_EQ(segments.size(), 5u);
    EXPECT_EQ(segments[1].text(), QStringLiteral("c2"));
    EXPECT_EQ(segments[0].key(), QStringLiteral("2") + QChar(0) + QStringLiteral("system") +
                                     QChar(0) + QStringLiteral("B"));
    // Reading a session that is still open must not freeze it, and a different user may not read
    // it at all.
    EXPECT_FALSE(reducer->frozen());
    EXPECT_THROW(runCoro(m_repo->read(QStringLiteral("other"), kSession)), toolkit::StateError);
}

TEST_F(CaptionRepositoryTest, CheckpointRunsOneTransactionPerChunk) {
    begin();
    std::vector<CaptionSegment> segments;
    // The segments get the ordinals 0 to 400, so the trigger on ordinal 400 hits exactly the last
    // one, the only one in its chunk.
    for (int i = 0; i < 401; ++i) {
        segments.push_back(segment(QStringLiteral("s%1").arg(i), QStringLiteral("t%1").arg(i)));
    }
    // A trigger refuses the 401st segment: the first two chunks stay, the third rolls back.
    runCoro(m_db->run<void>([](SQLite::Database& db) {
        db.exec("CREATE TRIGGER refuse BEFORE INSERT ON caption_segments WHEN "
                "NEW.ordinal = 400 BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }));
    // The exception reaches the caller although 400 rows are already committed: a long checkpoint
    // is atomic per chunk, not as a whole.
    EXPECT_THROW(checkpoint(segments), SQLite::Exception);
    EXPECT_EQ(count("caption_segments"), 400);
    runCoro(m_db->run<void>([](SQLite::Database& db) { db.exec("DROP TRIGGER refuse"); }));

    // Empty checkpoints: only the ownership check.
    checkpoint({});
    // Even with nothing to write, a session that does not exist is an error.
    EXPECT_THROW(checkpoint({}, {}, QStringLiteral("missing")), toolkit::StateError);
}

TEST_F(CaptionRepositoryTest, FinishMakesOneEntryAndClosesTheSession) {
    begin();
    // One completed source, its translation, and a source that is still partial when the session
    // is finished.
    std::vector<CaptionSegment> segments = {
        segment(QStringLiteral("s1"), QStringLiteral("hello"), CaptionStatus::completed),
        segment(QStringLiteral("t1"), QStringLiteral("你好"), CaptionStatus::completed,
                CaptionKind::translation, 1, QStringLiteral("s1")),
        segment(QStringLiteral("s2"), QStringLiteral("still talking"))};
    checkpoint(segments);
    auto entry =
        runCoro(m_repo->finish(kUser, kSession, 5000, QStringLiteral("acknowledged"), true));
    ASSERT_TRUE(entry.has_value());
    // Source texts are joined by a newline in ordinal order, the unfinished one included; the
    // translation goes into its own field.
    EXPECT_EQ(entry->originalText, QStringLiteral("hello\nstill talking"));
    EXPECT_EQ(entry->translatedText, QStringLiteral("你好"));
    EXPECT_EQ(entry->previewOriginal, QStringLiteral("hello\nstill talking"));
    // The start comes from begin and the end from the argument of finish, not from a clock.
    EXPECT_EQ(entry->startTime, 1000);
    EXPECT_EQ(entry->endTime, 5000);
    EXPECT_EQ(entry->userId, kUser);
    auto closed = session();
    EXPECT_EQ(closed.outcome, QStringLiteral("acknowledged"));
    EXPECT_TRUE(closed.tailComplete);
    EXPECT_EQ(closed.endedAt, 5000);
    EXPECT_EQ(closed.historyEntryId, entry->id);
    // The partial segment is stored as incomplete now; ordinals stay.
    EXPECT_EQ(std::get<2>(stored()[2]), "incomplete");
    EXPECT_EQ(std::get<1>(stored()[2]), 2);

    // Late checkpoints are ignored; a second finish answers the same entry.
    checkpoint({segment(QStringLiteral("s3"), QStringLiteral("late"))});
    EXPECT_EQ(count("caption_segments"), 3);
    // End time and outcome differ from the first call on purpose. The stored result wins: the same
    // entry comes back, the outcome stays "acknowledged" and no second entry is made.
    auto again = runCoro(m_repo->finish(kUser, kSession, 9000, QStringLiteral("failed")));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *entry);
    EXPECT_EQ(session().outcome, QStringLiteral("acknowledged"));
    EXPECT_EQ(count("history_entries"), 1);

    auto linked = runCoro(m_repo->sessionForHistory(kUser, entry->id));
    ASSERT_TRUE(linked.has_value());
    EXPECT_EQ(linked->sessionKey, kSession);
    // For a different user the lookup answers with nothing, where read throws.
    EXPECT_FALSE(runCoro(m_repo->sessionForHistory(QStringLiteral("other"), entry->id)));
}

// The writer's finish: its frozen segments are written with the close and its texts make the
// entry; rows the writer does not hold (another write under the same session) are not lost,
// the stored rows are read back then.
TEST_F(CaptionRepositoryTest, FinishWithTheWritersSegmentsWritesThemAndKeepsRowsItLacks) {
    // Builds what a writer hands to finish. The rows are taken after the freeze, so they match the
    // frozen segments. The list of unstored segments is left unset here; the next test fills it.
    const auto frozenHeld = [](std::vector<CaptionSegment> segments) {
        auto reducer = std::make_shared<CaptionReducer>();
        for (const auto& s : segments) {
            reducer->apply(s);
        }
        reducer->freeze();
        auto held = std::make_shared<CaptionRepository::HeldCaptions>();
        held->frozen = reducer;
        held->rows = reducer->rows();
        return held;
    };
    const std::vector<CaptionSegment> segments = {
        segment(QStringLiteral("s1"), QStringLiteral("hello"), CaptionStatus::completed),
        segment(QStringLiteral("t1"), QStringLiteral("你好"), CaptionStatus::completed,
                CaptionKind::translation, 1, QStringLiteral("s1")),
        segment(QStringLiteral("s2"), QStringLiteral("still talking"))};

    begin();
    // Only s1 is in the store, so t1 and s2 can reach the table only through the held segments.
    checkpoint({segments[0]}); // the live checkpoints lag behind
    auto entry = runCoro(m_repo->finish(kUser, kSession, 5000, QStringLiteral("acknowledged"), true,
                                        frozenHeld(segments)));
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->originalText, QStringLiteral("hello\nstill talking"));
    EXPECT_EQ(entry->translatedText, QStringLiteral("你好"));
    EXPECT_EQ(session().historyEntryId, entry->id);
    EXPECT_EQ(session().outcome, QStringLiteral("acknowledged"));
    const auto rows = stored();
    ASSERT_EQ(rows.size(), 3u);
    // The row s2 was never checkpointed, and it arrives already in its frozen status.
    EXPECT_EQ(std::get<2>(rows[2]), "incomplete");

    const QString other = QStringLiteral("user-1-1700000000000001");
    begin(other);
    // Ordinal -1 puts this row before the held ones, which are numbered from 0, so its text has to
    // open the entry.
    checkpoint(
        {segment(QStringLiteral("s0"), QStringLiteral("said before"), CaptionStatus::completed)},
        {{segment(QStringLiteral("s0"), QString()).key(), -1}}, other);
    // The writer's segments do not include s0. An entry built from them alone would lose "said
    // before", so the expected text proves that the stored rows were read.
    auto withEarlier = runCoro(m_repo->finish(kUser, other, 6000, QStringLiteral("acknowledged"),
                                              true, frozenHeld(segments)));
    ASSERT_TRUE(withEarlier.has_value());
    EXPECT_EQ(withEarlier->originalText, QStringLiteral("said before\nhello\nstill talking"));
    EXPECT_EQ(withEarlier->translatedText, QStringLiteral("你好"));
}

// The writer's finish when it names what the store may lack: only those are written when the
// other rows are all there, every held segment when rows went missing, and the stored rows
// are read back when the session holds more than the writer.
TEST_F(CaptionRepositoryTest, FinishWritesWhatTheWriterOwesAndKeepsEveryRow) {
    const std::vector<CaptionSegment> live = {
        segment(QStringLiteral("s1"), QStringLiteral("hello"), CaptionStatus::completed),
        segment(QStringLiteral("t1"), QStringLiteral("你好"), CaptionStatus::completed,
                CaptionKind::translation, 1, QStringLiteral("s1")),
        segment(QStringLiteral("s2"), QStringLiteral("still talking"))};
    const CaptionSegment earlier =
        segment(QStringLiteral("s0"), QStringLiteral("said before"), CaptionStatus::completed);
    // One starting state of the store; the segments held by the writer are the same in each case.
    struct Case {
        const char* name;
        std::vector<std::size_t> checkpointed; // of `live`, as they were before the freeze
        bool earlierRow;                       // a row the writer never held
        QString original;
    };
    const QString heldText = QStringLiteral("hello\nstill talking");
    // The second case is the telling one: t1 is absent from the store but was completed, so the
    // writer does not name it as unstored. It gets written only if finish notices that rows are
    // missing.
    const std::vector<Case> cases = {
        {"every change stored but the freeze", {0, 1, 2}, false, heldText},
        {"rows missing", {0, 2}, false, heldText},
        {"nothing stored", {}, false, heldText},
        {"a row the writer lacks",
         {0, 1, 2},
         true,
         QStringLiteral("said before\nhello\nstill talking")},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a session of its own, as all of them share one database and a finished
        // session takes no more checkpoints.
        const QString key = QStringLiteral("user-1-17000000000001%1").arg(++number);
        begin(key);
        std::vector<CaptionSegment> first;
        QHash<QString, qint64> ordinals;
        // All three ordinals are passed even when fewer segments are written. In the case {0, 2},
        // s2 is then stored at 2 and not at 1, which agrees with the writer's numbering.
        for (std::size_t i = 0; i < live.size(); ++i) {
            ordinals.insert(live[i].key(), qint64(i));
        }
        for (std::size_t i : c.checkpointed) {
            first.push_back(live[i]);
        }
        if (c.earlierRow) {
            checkpoint({earlier}, {{earlier.key(), -1}}, key);
        }
        // With an empty list this only checks the owner, so the session reaches finish without
        // rows.
        checkpoint(first, ordinals, key);

        auto reducer = std::make_shared<CaptionReducer>();
        for (const auto& s : live) {
            reducer->apply(s);
        }
        auto held = std::make_shared<CaptionRepository::HeldCaptions>();
        // Must be asked before the freeze, because the freeze ends the partial status it looks
        // for. Of the three segments only s2 is partial.
        held->unstored = reducer->partialPositions();
        reducer->freeze();
        held->frozen = reducer;
        held->rows = reducer->rows();
        auto entry =
            runCoro(m_repo->finish(kUser, key, 5000, QStringLiteral("acknowledged"), true, held));
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->originalText, c.original);
        EXPECT_EQ(entry->translatedText, QStringLiteral("你好"));

        // Reads from the database again, since a correct entry alone would not show that the rows
        // themselves were written.
        auto back = runCoro(m_repo->read(kUser, key));
        const auto segments = back->segments();
        ASSERT_EQ(segments.size(), live.size() + (c.earlierRow ? 1 : 0));
        // The earlier row, when there is one, has ordinal -1 and comes first, which shifts the
        // live segments by one.
        const std::size_t offset = c.earlierRow ? 1 : 0;
        for (std::size_t i = 0; i < live.size(); ++i) {
            EXPECT_EQ(segments[i + offset].id(), live[i].id());
            EXPECT_EQ(segments[i + offset].status(),
                      i == 2 ? CaptionStatus::incomplete : CaptionStatus::completed);
        }
    }
}

// Finishing leaves every payload as the JSON writer writes the frozen segment: a payload
// stored in another valid form (spaces, other key order) is written anew, a payload that
// is already in that form stays, and a row whose key is not its payload's fails the finish.
TEST_F(CaptionRepositoryTest, FinishLeavesEveryPayloadInTheWritersForm) {
    begin();
    const CaptionSegment spaced =
        segment(QStringLiteral("a"), QStringLiteral("kept \"as\" is"), CaptionStatus::completed);
    const CaptionSegment reordered = segment(QStringLiteral("b"), QStringLiteral("b"));
    const CaptionSegment plain =
        segment(QStringLiteral("c"), QStringLiteral("c"), CaptionStatus::completed);
    checkpoint({spaced, reordered, plain});
    runCoro(m_db->run<void>([&](SQLite::Database& db) {
        SQLite::Statement set(db, "UPDATE caption_segments SET payload = ? WHERE ordinal = ?");
        // Indentation makes the text differ from the compact form while the segment stays the
        // same.
        set.bind(1, nlohmann::json::parse(spaced.toJson().dump()).dump(2));
        set.bind(2, 0);
        set.exec();
        // SQLite refuses new bindings on a statement that has run and has not been reset.
        set.reset();
        // Parsing into a plain json object sorts the keys by name, so the dump loses the order the
        // segment writes them in.
        set.bind(1, nlohmann::json::parse(reordered.toJson().dump()).dump()); // sorted keys
        set.bind(2, 1);
        set.exec();
    }));
    runCoro(m_repo->finish(kUser, kSession, 2000, QStringLiteral("acknowledged")));
    auto payloads = runCoro(m_db->run<std::vector<std::string>>([](SQLite::Database& db) {
        std::vector<std::string> texts;
        SQLite::Statement q(db, "SELECT payload FROM caption_segments ORDER BY ordinal");
        while (q.executeStep()) {
            texts.push_back(q.getColumn(0).getString());
        }
        return texts;
    }));
    // The first payload changes only in form, the second in form and in status because it was
    // still partial, and the third is already as it should be.
    EXPECT_EQ(payloads, (std::vector<std::string>{
                            spaced.toJson().dump(),
                            reordered.withStatus(CaptionStatus::incomplete).toJson().dump(),
                            plain.toJson().dump()}));

    const QString mismatched = QStringLiteral("user-1-2");
    begin(mismatched);
    checkpoint({segment(QStringLiteral("x"), QStringLiteral("x")),
                segment(QStringLiteral("y"), QStringLiteral("y"))},
               {}, mismatched);
    runCoro(m_db->run<void>([](SQLite::Database& db) {
        // Row 1 keeps the key of "y" but now carries the payload of "x". Both are valid on their
        // own; only comparing key and payload reveals the mismatch.
        db.exec("UPDATE caption_segments SET payload = (SELECT payload FROM caption_segments "
                "WHERE session_key = 'user-1-2' AND ordinal = 0) WHERE session_key = 'user-1-2' "
                "AND ordinal = 1");
    }));
    EXPECT_THROW(runCoro(m_repo->finish(kUser, mismatched, 2000, QStringLiteral("acknowledged"))),
                 toolkit::FormatError);
    // The session stays open after the failure, so the close was not written either.
    EXPECT_EQ(session(mismatched).outcome, QStringLiteral("active"));
}

TEST_F(CaptionRepositoryTest, FinishWithoutTextOrWithOnlyTranslation) {
    begin();
    // A segment exists but has no text, so there is nothing to put into the history.
    checkpoint({segment(QStringLiteral("s"), QString())});
    // Finish gives no entry, yet the session is closed with its outcome and without a link to the
    // history.
    EXPECT_FALSE(runCoro(m_repo->finish(kUser, kSession, 2000, QStringLiteral("acknowledged"))));
    EXPECT_FALSE(session().historyEntryId.has_value());
    EXPECT_EQ(session().outcome, QStringLiteral("acknowledged"));
    EXPECT_EQ(count("history_entries"), 0);

    const QString other = QStringLiteral("user-1-2");
    begin(other);
    // A translation without any source text is enough for an entry. The original is then empty and
    // its preview is absent, not an empty string.
    checkpoint({segment(QStringLiteral("t"), QStringLiteral("only"), CaptionStatus::completed,
                        CaptionKind::translation)},
               {}, other);
    auto entry = runCoro(m_repo->finish(kUser, other, 2000, QStringLiteral("acknowledged")));
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->originalText, QString());
    EXPECT_FALSE(entry->previewOriginal.has_value());
    EXPECT_EQ(entry->previewTranslated, QStringLiteral("only"));
}

TEST_F(CaptionRepositoryTest, FailedFinishRollsEverythingBack) {
    begin();
    checkpoint({segment(QStringLiteral("s"), QStringLiteral("text"))});
    runCoro(m_db->run<void>([](SQLite::Database& db) {
        // Refuses the history entry itself, so whatever else the finish writes must be undone with
        // it.
        db.exec("CREATE TRIGGER refuse BEFORE INSERT ON history_entries BEGIN "
                "SELECT RAISE(ABORT, 'refused'); END");
    }));
    EXPECT_THROW(runCoro(m_repo->finish(kUser, kSession, 2000, QStringLiteral("acknowledged"))),
                 SQLite::Exception);
    EXPECT_EQ(session().outcome, QStringLiteral("active"));
    // Still "partial": the change to "incomplete" belongs to the same transaction as the entry and
    // the close.
    EXPECT_EQ(std::get<2>(stored()[0]), "partial");
}

TEST(CaptionRepositoryPreview, CountsCodePoints) {
    // One code point, but two UTF-16 units in a QString. A limit counted in units would cut after
    // 50 of them.
    const QString astral = QString::fromUcs4(U"\U0001F600");
    EXPECT_FALSE(CaptionRepository::preview(QString()).has_value());
    // Exactly 100 code points, here 200 units, stay whole; the 101st is replaced by an ellipsis
    // that comes on top of the 100.
    EXPECT_EQ(CaptionRepository::preview(astral.repeated(100)), astral.repeated(100));
    EXPECT_EQ(CaptionRepository::preview(astral.repeated(101)),
              astral.repeated(100) + QChar(0x2026));
    EXPECT_EQ(CaptionRepository::preview(QStringLiteral("a").repeated(101)),
              QStringLiteral("a").repeated(100) + QChar(0x2026));
}

TEST_F(CaptionRepositoryTest, RecoveryClosesOpenSessionsAndGoesPastABadOne) {
    const QString empty = QStringLiteral("user-1-1");
    const QString withText = QStringLiteral("user-1-2");
    const QString broken = QStringLiteral("user-1-3");
    begin(empty);
    begin(broken);
    begin(withText);
    begin(QStringLiteral("other-1"), QStringLiteral("other"));
    checkpoint({segment(QStringLiteral("x"), QStringLiteral("kept"))}, {}, withText);
    checkpoint({segment(QStringLiteral("y"), QStringLiteral("bad"))}, {}, broken);
    runCoro(m_db->run<void>([](SQLite::Database& db) {
        // This is valid JSON but no segment: the id is a number and the other fields are absent.
        db.exec("UPDATE caption_segments SET payload = '{\"id\": 1}' WHERE session_key = "
                "'user-1-3'");
    }));
    // Read before recovery, as it is the end time that the recovered session must receive.
    const qint64 lastActivity = *session(withText).lastActivityAt;

    // Must return normally although one of the user's sessions cannot be read.
    runCoro(m_repo->recoverInterrupted(kUser));

    auto closedEmpty = session(empty);
    EXPECT_EQ(closedEmpty.outcome, QStringLiteral("interrupted"));
    // Without a checkpoint there is no activity to go by, so the start time 1000 serves as the
    // end.
    EXPECT_EQ(closedEmpty.endedAt, 1000); // no checkpoint: its start
    auto closedText = session(withText);
    EXPECT_EQ(closedText.outcome, QStringLiteral("interrupted"));
    EXPECT_EQ(closedText.endedAt, lastActivity);
    ASSERT_TRUE(closedText.historyEntryId.has_value());
    // The unreadable session is left as it is; the other user's is not touched.
    EXPECT_EQ(session(broken).outcome, QStringLiteral("active"));
    EXPECT_EQ(session(QStringLiteral("other-1")).outcome, QStringLiteral("active"));
    // Recovery has not altered the bad payload, so reading it fails just as before.
    EXPECT_THROW(runCoro(m_repo->read(kUser, broken)), toolkit::FormatError);
}

// A write the database refuses (as a full disk or an I/O error would) is passed on and the
// session stays open, while an unreadable session is still stepped over; once the cause is
// gone, recovery closes what it could not close before.
TEST_F(CaptionRepositoryTest, RecoveryPassesOnAFailureOfTheDatabase) {
    const QString good = QStringLiteral("user-1-1");
    const QString broken = QStringLiteral("user-1-2");
    begin(good);
    begin(broken);
    checkpoint({segment(QStringLiteral("x"), QStringLiteral("kept"))}, {}, good);
    checkpoint({segment(QStringLiteral("y"), QStringLiteral("bad"))}, {}, broken);
    runCoro(m_db->run<void>([](SQLite::Database& db) {
        // A damaged session stands beside the good one, so the test covers both kinds of failure
        // in one run: the unreadable payload is passed over, the refused write is not.
        db.exec("UPDATE caption_segments SET payload = 'not json' WHERE session_key = "
                "'user-1-2'");
        // Fires only for updates that set the outcome, that is when a session is closed.
        // Checkpoints and changes to the segments are not affected.
        db.exec("CREATE TRIGGER full_disk BEFORE UPDATE OF outcome ON caption_sessions BEGIN "
                "SELECT RAISE(ABORT, 'database or disk is full'); END");
    }));

    EXPECT_THROW(runCoro(m_repo->recoverInterrupted(kUser)), SQLite::Exception);
    EXPECT_EQ(session(good).outcome, QStringLiteral("active"));
    // A history entry made in the same attempt must be rolled back together with the refused
    // close.
    EXPECT_EQ(count("history_entries"), 0);

    runCoro(m_db->run<void>([](SQLite::Database& db) { db.exec("DROP TRIGGER full_disk"); }));
    runCoro(m_repo->recoverInterrupted(kUser));
    EXPECT_EQ(session(good).outcome, QStringLiteral("interrupted"));
    EXPECT_EQ(session(broken).outcome, QStringLiteral("active"));
    // Exactly one entry: the failed attempt left none behind, and the second one did not produce a
    // duplicate.
    EXPECT_EQ(count("history_entries"), 1);
}

} // namespace

// A long session keeps the ordinal order in its text, and one bad row late in it fails the
// finish and leaves the session open.
TEST_F(CaptionRepositoryTest, LongSessionFinishesInOrderOrNotAtAll) {
    begin();
    // Ordinals run from 0 to 19999 and each equals the number in its text, so a row out of place
    // shows up in the joined text.
    constexpr int kCount = 20000;
    std::vector<CaptionSegment> segments;
    QStringList texts;
    for (int i = 0; i < kCount; ++i) {
        texts << QStringLiteral("line %1").arg(i);
        segments.push_back(
            segment(QStringLiteral("s%1").arg(i), texts.back(), CaptionStatus::completed));
    }
    // Bounds for a slow machine under the sanitizers: the bound guards a hang, not speed.
    constexpr auto kLongBound = std::chrono::seconds(90);
    runCoro(m_repo->checkpoint(kUser, kSession, std::move(segments), {}), kLongBound);
    runCoro(m_db->run<void>([](SQLite::Database& db) {
        // Damages a row near the end, so thousands of good rows have been passed by the time the
        // error appears.
        db.exec("UPDATE caption_segments SET payload = 'not json' WHERE ordinal = 19000");
    }));
    EXPECT_THROW(
        runCoro(m_repo->finish(kUser, kSession, 2000, QStringLiteral("acknowledged")), kLongBound),
        toolkit::FormatError);
    EXPECT_EQ(session().outcome, QStringLiteral("active"));

    runCoro(m_db->run<void>([](SQLite::Database& db) {
        // Removing the bad row leaves a gap in the ordinals, which must not hinder the next
        // finish.
        db.exec("DELETE FROM caption_segments WHERE ordinal = 19000");
    }));
    // List index and ordinal are the same here, so this drops the text of the deleted row.
    texts.removeAt(19000);
    auto entry =
        runCoro(m_repo->finish(kUser, kSession, 2000, QStringLiteral("acknowledged")), kLongBound);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->originalText, texts.join(QLatin1Char('\n')));
}

// Rows of sessions checkpointed in turns lie between each other in the table, close together
// and far apart: each session finishes with its own rows only, in ordinal order, rows of
// equal ordinal by key whichever was written first.
TEST_F(CaptionRepositoryTest, InterleavedSessionsFinishWithTheirOwnRows) {
    const QString other = QStringLiteral("user-1-1700000000000001");
    begin();
    begin(other);
    QStringList mine, theirs;
    // Builds the segments numbered from `from` up to but not including `to`, and appends their
    // texts to the list of what the session should finally contain. Calls must therefore follow
    // the order of the checkpoints.
    auto lines = [](const QString& prefix, int from, int to, QStringList& texts) {
        std::vector<CaptionSegment> segments;
        for (int i = from; i < to; ++i) {
            texts << QStringLiteral("%1 %2").arg(prefix).arg(i);
            segments.push_back(segment(QStringLiteral("%1%2").arg(prefix).arg(i), texts.back(),
                                       CaptionStatus::completed));
        }
        return segments;
    };
    // Large blocks first: 100 rows of one session, then 1000 of the other, so the next rows of the
    // first lie far from its earlier ones.
    checkpoint(lines(QStringLiteral("a"), 0, 100, mine));
    checkpoint(lines(QStringLiteral("b"), 0, 1000, theirs), {}, other);
    checkpoint(lines(QStringLiteral("a"), 100, 200, mine));
    checkpoint(lines(QStringLiteral("b"), 1000, 1010, theirs), {}, other);
    checkpoint(lines(QStringLiteral("a"), 200, 300, mine));
    // A hundred rounds of three rows each put the sessions close together: the first grows from
    // 300 to 600 rows, the other from 1010 to 1310.
    for (int i = 0; i < 300; i += 3) {
        checkpoint(lines(QStringLiteral("b"), 1010 + i, 1013 + i, theirs), {}, other);
        checkpoint(lines(QStringLiteral("a"), 300 + i, 303 + i, mine));
    }
    // Written "z" first, then "y", both numbered after every other row of the session.
    const auto late = std::vector<CaptionSegment>{
        segment(QStringLiteral("z"), QStringLiteral("Z"), CaptionStatus::completed),
        segment(QStringLiteral("y"), QStringLiteral("Y"), CaptionStatus::completed)};
    // Both get ordinal 100000, far above the last automatic one, 599. The tie is settled by key,
    // so "y" precedes "z" although it was written second.
    checkpoint(late, {{late[0].key(), 100000}, {late[1].key(), 100000}});
    mine << QStringLiteral("Y") << QStringLiteral("Z");

    auto entry = runCoro(m_repo->finish(kUser, kSession, 2000, QStringLiteral("acknowledged")));
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->originalText, mine.join(QLatin1Char('\n')));
    // The other session is read after the first has been finished and before its own finish, so
    // the same text is checked on both paths, read and finish.
    auto reducer = runCoro(m_repo->read(kUser, other));
    EXPECT_EQ(reducer->originalText(), theirs.join(QLatin1Char('\n')));
    auto theirEntry = runCoro(m_repo->finish(kUser, other, 2000, QStringLiteral("acknowledged")));
    ASSERT_TRUE(theirEntry.has_value());
    EXPECT_EQ(theirEntry->originalText, theirs.join(QLatin1Char('\n')));
}
