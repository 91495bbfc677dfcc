#pragma once

#include <QByteArray>

#include <cstdint>
#include <limits>
#include <optional>

namespace host {

// Flags of a stream format, as the sound server describes its samples.
inline constexpr std::uint32_t kFormatIsFloat = 0x1;
inline constexpr std::uint32_t kFormatIsSignedInteger = 0x4;
inline constexpr std::uint32_t kFormatIsPacked = 0x8;
inline constexpr std::uint32_t kFormatIsNonInterleaved = 0x20;

// Identifier of linear PCM in `StreamFormat::formatId` ('lpcm').
inline constexpr std::uint32_t kFormatLinearPcm = 0x6C70636D;

// a × b, or none when the product does not fit: sizes built from what a stream reports must
// never wrap around into a small number that passes a bounds check.
inline std::optional<std::uint64_t> checkedProduct(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) {
        return std::nullopt;
    }
    return product;
}

// Bytes per frame of `channels` samples of `bytesPerSample` each; 0 when that does not fit.
inline std::uint32_t packedFrameBytes(std::uint32_t channels, std::uint32_t bytesPerSample) {
    const auto bytes = checkedProduct(channels, bytesPerSample);
    return bytes && *bytes <= std::numeric_limits<std::uint32_t>::max()
               ? static_cast<std::uint32_t>(*bytes)
               : 0;
}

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
        format.bytesPerFrame = planar ? 4 : packedFrameBytes(channels, 4);
        format.bytesPerPacket = format.bytesPerFrame;
        format.channelsPerFrame = channels;
        format.bitsPerChannel = 32;
        return format;
    }

    static StreamFormat signed16(double rate, std::uint32_t channels) {
        StreamFormat format;
        format.sampleRate = rate;
        format.formatFlags = kFormatIsSignedInteger | kFormatIsPacked;
        format.bytesPerFrame = packedFrameBytes(channels, 2);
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

    // The bytes that `frames` frames of whole-byte samples fill, all channels together
    // (interleaved or planar alike); none without a format, for a negative count, a sample
    // size that is not whole bytes, or a size that does not fit.
    std::optional<std::uint64_t> expectedBytes() const {
        if (!format || frames < 0 || format->bitsPerChannel == 0 ||
            format->bitsPerChannel % 8 != 0) {
            return std::nullopt;
        }
        const auto samples =
            checkedProduct(static_cast<std::uint64_t>(frames), format->channelsPerFrame);
        return samples ? checkedProduct(*samples, format->bitsPerChannel / 8) : std::nullopt;
    }

    // True when the bytes hold exactly the block's frames, no more and no fewer.
    bool bytesMatchFrames() const {
        const auto expected = expectedBytes();
        return bytes && expected && *expected == static_cast<std::uint64_t>(bytes->size());
    }
};

} // namespace host
