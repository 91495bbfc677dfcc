/*
 * Checks how a stream of audio blocks is cut into pieces of a fixed size and what becomes of the
 * bytes left over. Counting bytes are fed in, and the pieces and the rest are joined or compared
 * by position, so the tests see content and order as well as sizes.
 */
#include "host/AudioPieceGatherer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

using host::AudioPieceGatherer;

namespace {

// `count` bytes counting up from `from`, so any reordering or loss shows.
QByteArray countingBytes(int from, int count) {
    QByteArray bytes(count, Qt::Uninitialized);
    for (int i = 0; i < count; ++i) {
        // The pattern repeats after 256 bytes. A 400-byte piece is not a multiple of that, so a
        // single lost or doubled piece still shifts what follows.
        bytes[i] = char((from + i) & 0xFF);
    }
    return bytes;
}

} // namespace

TEST(AudioPieceGatherer, PiecesHaveTheGatheredSizeInOrderAndTheRestIsKept) {
    const struct {
        const char* name;
        std::vector<int> blocks;
        int pieces;
        int rest;
    } rows[] = {
        {"small blocks", {100, 100, 100, 100, 100}, 1, 100},
        {"a block spanning two pieces", {50, 900}, 2, 150},
        {"exactly one piece", {400}, 1, 0},
        {"nothing whole yet", {399}, 0, 399},
        {"empty blocks", {0, 0, 10}, 0, 10},
    };
    // In the spanning row 50 and 900 bytes make 950: two pieces of 400 and a rest of 150, with the
    // first piece joined from both blocks.
    for (const auto& row : rows) {
        AudioPieceGatherer gatherer(400);
        std::vector<QByteArray> pieces;
        int offset = 0;
        for (const int size : row.blocks) {
            gatherer.append(countingBytes(offset, size),
                            [&](QByteArray piece) { pieces.push_back(std::move(piece)); });
            offset += size;
        }
        ASSERT_EQ(int(pieces.size()), row.pieces) << row.name;
        QByteArray joined;
        for (const QByteArray& piece : pieces) {
            EXPECT_EQ(piece.size(), 400) << row.name;
            joined += piece;
        }
        const QByteArray rest = gatherer.takeRest();
        EXPECT_EQ(rest.size(), row.rest) << row.name;
        joined += rest;
        // Joining the pieces and the rest must give back the whole input.
        EXPECT_EQ(joined, countingBytes(0, offset)) << row.name;
        EXPECT_TRUE(gatherer.takeRest().isEmpty()) << row.name << ": the rest is taken once";
    }
}

TEST(AudioPieceGatherer, PieceSizeIsWholeFramesOfTheDuration) {
    // One second is 16000 samples of 2 bytes, 32000 bytes, so 6400 bytes are the 200 ms used when
    // no duration is given.
    EXPECT_EQ(AudioPieceGatherer::pieceBytes(16000, 1), 6400) << "the service's frame";
    EXPECT_EQ(AudioPieceGatherer::pieceBytes(48000, 2), 38400);
    EXPECT_EQ(AudioPieceGatherer::pieceBytes(16000, 1, std::chrono::milliseconds(100)), 3200);
    // 10 ms at 44.1 kHz are 441 frames of 4 bytes each.
    EXPECT_EQ(AudioPieceGatherer::pieceBytes(44100, 2, std::chrono::milliseconds(10)), 441 * 4);
}

TEST(AudioPieceGatherer, AnEndCutsTheOverlapFromTheRestAndAnswersWhatHadGoneAlready) {
    const struct {
        const char* name;
        int gathered;
        int overlap;
        int rest;
        int alreadySent;
    } rows[] = {
        {"no overlap", 500, 0, 100, 0},
        {"an overlap within the rest", 500, 60, 40, 0},
        {"an overlap as long as the rest", 500, 100, 0, 0},
        {"an overlap reaching into a sent piece", 500, 130, 0, 30},
        {"nothing held", 400, 50, 0, 50},
    };
    // 500 bytes send one piece and hold 100. An overlap of 130 uses up those 100, and the
    // remaining 30 are reported as already sent.
    for (const auto& row : rows) {
        AudioPieceGatherer gatherer(400);
        QByteArray sent;
        const auto keep = [&](QByteArray piece) { sent += piece; };
        gatherer.append(countingBytes(0, row.gathered), keep);
        const auto ending = gatherer.end(row.overlap);
        ASSERT_TRUE(ending) << row.name;
        // The expected rest starts right after the sent bytes, so the overlap must come off its
        // end, not its beginning.
        EXPECT_EQ(ending->rest, countingBytes(sent.size(), row.rest)) << row.name;
        EXPECT_EQ(ending->alreadySent, row.alreadySent) << row.name;
        // Ended: later audio and a second end add nothing.
        gatherer.append(countingBytes(row.gathered, 800), keep);
        // Had the gatherer still been open, the 800 further bytes would have sent two more pieces;
        // the division keeps only the pieces complete before the end.
        EXPECT_EQ(sent, countingBytes(0, row.gathered / 400 * 400)) << row.name;
        EXPECT_FALSE(gatherer.end(0)) << row.name;
        EXPECT_TRUE(gatherer.takeRest().isEmpty()) << row.name;
    }
}

TEST(AudioPieceGatherer, UntilWholeIsHowLongTheMissingAudioLasts) {
    using std::chrono::microseconds;
    // 16 kHz mono 16-bit: 32,000 bytes a second, 6,400 a piece.
    AudioPieceGatherer gatherer(AudioPieceGatherer::pieceBytes(16000, 1));
    const auto ignore = [](QByteArray) {};
    EXPECT_EQ(gatherer.untilWhole(32000), microseconds(200000)) << "nothing gathered";
    gatherer.append(countingBytes(0, 3200), ignore);
    EXPECT_EQ(gatherer.untilWhole(32000), microseconds(100000)) << "half a piece";
    gatherer.append(countingBytes(0, 3199), ignore);
    // One byte at 32000 a second lasts 31.25 microseconds. Rounding down would end the wait before
    // the byte is due.
    EXPECT_EQ(gatherer.untilWhole(32000), microseconds(32)) << "one byte, rounded up";
    gatherer.append(countingBytes(0, 1), ignore);
    EXPECT_EQ(gatherer.untilWhole(32000), microseconds(200000)) << "a piece just went";
    gatherer.append(countingBytes(0, 1600), ignore);
    gatherer.takeRest();
    EXPECT_EQ(gatherer.untilWhole(32000), microseconds(200000)) << "the rest was taken";
    // A rate of zero gives no wait instead of a division by zero.
    EXPECT_EQ(gatherer.untilWhole(0), microseconds(0)) << "no rate";
}
