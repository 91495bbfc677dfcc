/*
 * Checks in a table how long the loop is held after a read, given the time the handler still
 * awaits and the length of the last chunk.
 */
#include "host/platform/PulseCaptureStream.h"

#include <gtest/gtest.h>

using host::PulseCaptureStream;

TEST(PulseCaptureStream, TheLoopHoldsUntilWhatTheHandlerAwaitsIsRecorded) {
    using std::chrono::microseconds;
    const struct {
        const char* name;
        microseconds awaited;
        microseconds lastChunk;
        std::optional<microseconds> hold;
    } rows[] = {
        {"10 ms chunks, 60 ms awaited", microseconds(60000), microseconds(10000),
         microseconds(70000)},
        {"10 ms chunks, a piece just completed", microseconds(200000), microseconds(10000),
         microseconds(210000)},
        {"a chunk as long as what is awaited", microseconds(50000), microseconds(50000),
         std::nullopt},
        {"chunks longer than what is awaited", microseconds(50000), microseconds(100000),
         std::nullopt},
        {"a hole of no frames", microseconds(120000), microseconds(0), microseconds(130000)},
        {"a handler that awaits nothing", microseconds(0), microseconds(10000), std::nullopt},
        {"a resampler's last few frames", microseconds(30000), microseconds(10000),
         microseconds(40000)},
    };
    // A hold is expected only where the awaited time exceeds the chunk, and it is then 10 ms
    // longer than the awaited time: 60 ms gives 70 ms. With 50 ms awaited and a 50 ms chunk there
    // is none.
    for (const auto& row : rows) {
        EXPECT_EQ(PulseCaptureStream::holdAfterRead(row.awaited, row.lastChunk), row.hold)
            << row.name;
    }
}
