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
