#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace host {

// Flags of a stream format, as the sound server describes its samples.
inline constexpr std::uint32_t kFormatIsFloat = 0x1;
inline constexpr std::uint32_t kFormatIsSignedInteger = 0x4;
inline constexpr std::uint32_t kFormatIsPacked = 0x8;
inline constexpr std::uint32_t kFormatIsNonInterleaved = 0x20;

// Identifier of linear PCM in `StreamFormat::formatId` ('lpcm').
inline constexpr std::uint32_t kFormatLinearPcm = 0x6C70636D;

// The description of one captured block's samples.
struct StreamFormat {
    double sampleRate = 0;
    std::uint32_t formatId = kFormatLinearPcm;
    std::uint32_t formatFlags = 0;
    std::uint32_t bytesPerPacket = 0;
    std::uint32_t framesPerPacket = 1;
    std::uint32_t bytesPerFrame = 0;
    std::uint32_t channelsPerFrame = 0;
    std::uint32_t bitsPerChannel = 0;

    static StreamFormat float32(double rate, std::uint32_t channels, bool planar = false) {
        StreamFormat format;
        format.sampleRate = rate;
        format.formatFlags =
            kFormatIsFloat | kFormatIsPacked | (planar ? kFormatIsNonInterleaved : 0u);
        format.bytesPerFrame = planar ? 4 : 4 * channels;
        format.bytesPerPacket = format.bytesPerFrame;
        format.channelsPerFrame = channels;
        format.bitsPerChannel = 32;
        return format;
    }

    static StreamFormat signed16(double rate, std::uint32_t channels) {
        StreamFormat format;
        format.sampleRate = rate;
        format.formatFlags = kFormatIsSignedInteger | kFormatIsPacked;
        format.bytesPerFrame = 2 * channels;
        format.bytesPerPacket = format.bytesPerFrame;
        format.channelsPerFrame = channels;
        format.bitsPerChannel = 16;
        return format;
    }
};

// One buffer as capture hands it over: a format (absent when the source gave none), a
// number of frames and the raw bytes (absent for a hole in the stream).
struct SampleBlock {
    std::optional<StreamFormat> format;
    std::int64_t frames = 0;
    std::optional<QByteArray> bytes;
};

} // namespace host
