#include "host/platform/PulseCaptureStream.h"

#include <gtest/gtest.h>

using host::PulseCaptureStream;

TEST(PulseCaptureStream, TheNextPieceIsDueWhenItsLastFrameIsRecorded) {
    const struct {
        const char* name;
        std::uint64_t framesRead;
        std::uint32_t rate;
        std::int64_t microseconds;
    } rows[] = {
        {"nothing read yet", 0, 16000, 100000},
        {"one frame read", 1, 16000, 99938},
        {"one frame missing", 1599, 16000, 63},
        {"a piece just completed", 1600, 16000, 100000},
        {"half into the third piece", 4000, 16000, 50000},
        {"a piece just completed at 44.1 kHz", 4410, 44100, 100000},
        {"no rate", 10, 0, 0},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(PulseCaptureStream::untilNextPiece(row.framesRead, row.rate).count(),
                  row.microseconds)
            << row.name;
    }
}

TEST(PulseCaptureStream, TheLoopHoldsOnlyForChunksShorterThanWhatThePieceMisses) {
    using std::chrono::microseconds;
    const struct {
        const char* name;
        std::uint64_t framesRead;
        std::uint64_t lastChunkFrames;
        std::optional<microseconds> hold;
    } rows[] = {
        {"10 ms chunks, 60 ms missing", 1600 * 3 + 640, 160, microseconds(70000)},
        {"10 ms chunks, a piece just completed", 3200, 160, microseconds(110000)},
        {"a chunk as long as what is missing", 1600 + 800, 800, std::nullopt},
        {"chunks as long as a piece", 3200, 1600, std::nullopt},
        {"chunks longer than a piece", 4800, 3200, std::nullopt},
        {"a hole of no frames", 800, 0, microseconds(60000)},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(PulseCaptureStream::holdAfterRead(row.framesRead, row.lastChunkFrames, 16000),
                  row.hold)
            << row.name;
    }
    EXPECT_EQ(PulseCaptureStream::holdAfterRead(100, 10, 0), std::nullopt) << "no rate";
}
