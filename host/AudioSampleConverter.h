#pragma once

#include "host/platform/SampleBlock.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace host {

class SoxrResampler;

// Frames of 32-bit float samples, channels interleaved.
struct FloatBuffer {
    std::uint32_t channels = 0;
    std::int64_t frames = 0;
    std::vector<float> samples;
};

// Buffers one capture reuses from block to block, so that converting a block allocates
// nothing but its chunk. Used by one thread at a time.
struct ConversionScratch {
    std::vector<float> mapped;
    std::vector<float> resampled;
};

// The per-buffer path of capture: turns what the sound server delivers into interleaved
// signed 16-bit little-endian PCM. Pure functions; safe on any thread. A buffer that cannot
// be converted gives no result and is dropped by the caller.
class AudioSampleConverter {
public:
    // 1.0 and above, +inf and NaN give 32767; otherwise max(x, -1) * 32767 truncated toward
    // zero, so -32768 never occurs.
    static std::int16_t toInt16(float sample) {
        if (sample < 1.0f) {
            return static_cast<std::int16_t>(std::max(sample, -1.0f) * 32767.0f);
        }
        return 32767;
    }

    // The float samples of a block, read interleaved or planar as its flags say. None when
    // the block has no format, no frames, no bytes, is not 32-bit float, or is shorter than
    // its frames need.
    static std::optional<FloatBuffer> createFloatBuffer(const SampleBlock& block);

    // Whole frames of 16-bit PCM, allocated once.
    static QByteArray convertFloatBuffer(const FloatBuffer& buffer);

    // A captured block as a PCM chunk for a stream of `channels` channels. A block that is
    // already 16-bit PCM with that channel count is passed through (trimmed to whole
    // frames); bytes in any other format are never passed on as PCM.
    static std::optional<QByteArray> convertSampleBlock(const SampleBlock& block,
                                                        std::uint32_t channels);

    // Folds or spreads channels: to mono by averaging, from mono by copying, otherwise
    // channel by channel with missing ones silent.
    static FloatBuffer remapChannels(const FloatBuffer& buffer, std::uint32_t channels);

    // One microphone buffer: channel mapping, then the resampler when the rates differ
    // (state kept across calls), then 16-bit. None when the buffer or the resampler fails.
    // The block's samples are read where they lie; `scratch` holds what lies between.
    static std::optional<QByteArray> processMicrophoneBuffer(const SampleBlock& block,
                                                             SoxrResampler* resampler,
                                                             std::uint32_t channels,
                                                             ConversionScratch& scratch);
    static std::optional<QByteArray> processMicrophoneBuffer(const SampleBlock& block,
                                                             SoxrResampler* resampler,
                                                             std::uint32_t channels);
};

} // namespace host
