#include "host/AudioSampleConverter.h"

#include "host/platform/SoxrResampler.h"

#include <QLoggingCategory>

#include <algorithm>
#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "samples are copied bit for bit from little-endian streams");

namespace {
Q_LOGGING_CATEGORY(lcConversion, "orvanta.host.ScreenCaptureManager")
}

namespace host {

std::int16_t AudioSampleConverter::toInt16(float sample) {
    if (sample < 1.0f) {
        const float scaled = std::max(sample, -1.0f) * 32767.0f;
        return static_cast<std::int16_t>(scaled);
    }
    return 32767;
}

std::optional<FloatBuffer> AudioSampleConverter::createFloatBuffer(const SampleBlock& block) {
    if (!block.format) {
        qCDebug(lcConversion) << "ScreenCaptureManager: No format description for audio buffer "
                                 "creation";
        return std::nullopt;
    }
    const StreamFormat& format = *block.format;
    const std::int64_t frames = block.frames;
    if (frames < 1) {
        qCDebug(lcConversion) << "ScreenCaptureManager: Sample buffer has no frames";
        return std::nullopt;
    }
    if (!block.bytes) {
        qCDebug(lcConversion) << "ScreenCaptureManager: No block buffer for audio data extraction";
        return std::nullopt;
    }
    const bool isFloat32 = (format.formatFlags & kFormatIsFloat) != 0 &&
                           format.bitsPerChannel == 32 && format.formatId == kFormatLinearPcm;
    if (!isFloat32 || format.channelsPerFrame == 0) {
        qCDebug(lcConversion) << "ScreenCaptureManager: Failed to access float channel data";
        return std::nullopt;
    }
    // Never read past the end of a short block, nor trust a count whose size wraps around.
    if (!block.bytesMatchFrames()) {
        qCDebug(lcConversion) << "ScreenCaptureManager: Block buffer holds" << block.bytes->size()
                              << "bytes, not the size of" << frames << "frames";
        return std::nullopt;
    }
    const std::uint64_t channels = format.channelsPerFrame;
    const std::uint64_t values = static_cast<std::uint64_t>(frames) * channels;
    FloatBuffer buffer;
    buffer.channels = format.channelsPerFrame;
    buffer.frames = frames;
    buffer.samples.resize(values);
    const char* raw = block.bytes->constData();
    if ((format.formatFlags & kFormatIsNonInterleaved) != 0) {
        for (std::uint64_t c = 0; c < channels; ++c) {
            for (std::uint64_t f = 0; f < static_cast<std::uint64_t>(frames); ++f) {
                std::memcpy(&buffer.samples[f * channels + c],
                            raw + (c * static_cast<std::uint64_t>(frames) + f) * sizeof(float),
                            sizeof(float));
            }
        }
    } else {
        std::memcpy(buffer.samples.data(), raw, values * sizeof(float));
    }
    return buffer;
}

QByteArray AudioSampleConverter::convertFloatBuffer(const FloatBuffer& buffer) {
    // Whole frames, and never more samples than the buffer holds.
    const auto declared =
        buffer.frames > 0
            ? checkedProduct(static_cast<std::uint64_t>(buffer.frames), buffer.channels)
            : std::optional<std::uint64_t>(0);
    const std::size_t held =
        buffer.channels > 0 ? buffer.samples.size() - buffer.samples.size() % buffer.channels : 0;
    const std::size_t count =
        declared ? static_cast<std::size_t>(std::min<std::uint64_t>(*declared, held)) : 0;
    QByteArray chunk(static_cast<qsizetype>(count * 2), Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(chunk.data());
    const float* in = buffer.samples.data();
    for (std::size_t i = 0; i < count; ++i) {
        const auto value = static_cast<std::uint16_t>(toInt16(in[i]));
        out[2 * i] = static_cast<unsigned char>(value & 0xFF);
        out[2 * i + 1] = static_cast<unsigned char>(value >> 8);
    }
    return chunk;
}

std::optional<QByteArray> AudioSampleConverter::convertSampleBlock(const SampleBlock& block,
                                                                   std::uint32_t channels) {
    if (!block.format) {
        qCDebug(lcConversion) << "ScreenCaptureManager: No format description in sample buffer";
        return std::nullopt;
    }
    if (auto buffer = createFloatBuffer(block)) {
        if (buffer->channels != channels) {
            qCDebug(lcConversion) << "ScreenCaptureManager: Block has" << buffer->channels
                                  << "channels, the stream" << channels;
            return std::nullopt;
        }
        return convertFloatBuffer(*buffer);
    }
    // Direct copy, only for bytes that already are the PCM the library expects.
    if (!block.bytes) {
        qCDebug(lcConversion) << "ScreenCaptureManager: No data buffer in sample buffer";
        return std::nullopt;
    }
    if (block.bytes->isEmpty()) {
        qCDebug(lcConversion) << "ScreenCaptureManager: Block buffer is empty";
        return std::nullopt;
    }
    const StreamFormat& format = *block.format;
    const bool isPcm16 = format.formatId == kFormatLinearPcm &&
                         (format.formatFlags & kFormatIsFloat) == 0 &&
                         (format.formatFlags & kFormatIsSignedInteger) != 0 &&
                         (format.formatFlags & kFormatIsNonInterleaved) == 0 &&
                         format.bitsPerChannel == 16 && format.channelsPerFrame == channels &&
                         channels > 0 && format.bytesPerFrame == packedFrameBytes(channels, 2);
    if (!isPcm16) {
        qCDebug(lcConversion) << "ScreenCaptureManager: Dropped a block that is not 16-bit PCM";
        return std::nullopt;
    }
    if (!block.bytesMatchFrames()) {
        qCDebug(lcConversion) << "ScreenCaptureManager: Block buffer holds" << block.bytes->size()
                              << "bytes, not the size of" << block.frames << "frames";
        return std::nullopt;
    }
    return *block.bytes;
}

FloatBuffer AudioSampleConverter::remapChannels(const FloatBuffer& buffer, std::uint32_t channels) {
    if (buffer.channels == channels) {
        return buffer;
    }
    if (buffer.frames <= 0 || buffer.channels == 0 || channels == 0) {
        return FloatBuffer{channels, 0, {}};
    }
    const auto inputCount =
        checkedProduct(static_cast<std::uint64_t>(buffer.frames), buffer.channels);
    const auto outputCount = checkedProduct(static_cast<std::uint64_t>(buffer.frames), channels);
    if (!inputCount || !outputCount || *inputCount != buffer.samples.size() ||
        *outputCount > std::vector<float>().max_size()) {
        return FloatBuffer{channels, 0, {}};
    }
    FloatBuffer out;
    out.channels = channels;
    out.frames = buffer.frames;
    out.samples.assign(static_cast<std::size_t>(*outputCount), 0.0f);
    const std::size_t in = buffer.channels;
    for (std::size_t f = 0; f < static_cast<std::size_t>(buffer.frames); ++f) {
        const float* frame = &buffer.samples[f * in];
        float* target = &out.samples[f * channels];
        if (channels == 1) {
            float sum = 0;
            for (std::size_t c = 0; c < in; ++c) {
                sum += frame[c];
            }
            target[0] = sum / static_cast<float>(in);
        } else if (in == 1) {
            std::fill(target, target + channels, frame[0]);
        } else {
            std::copy(frame, frame + std::min<std::size_t>(in, channels), target);
        }
    }
    return out;
}

std::optional<QByteArray> AudioSampleConverter::processMicrophoneBuffer(const SampleBlock& block,
                                                                        SoxrResampler* resampler,
                                                                        std::uint32_t channels) {
    auto buffer = createFloatBuffer(block);
    if (!buffer) {
        qCDebug(lcConversion) << "ScreenCaptureManager: Failed to convert PCM buffer to data";
        return std::nullopt;
    }
    FloatBuffer mapped =
        buffer->channels == channels ? std::move(*buffer) : remapChannels(*buffer, channels);
    if (resampler == nullptr) {
        return convertFloatBuffer(mapped);
    }
    if (resampler->channels() != channels) {
        qCDebug(lcConversion) << "ScreenCaptureManager: Audio converter made for"
                              << resampler->channels() << "channels, not" << channels;
        return std::nullopt;
    }
    FloatBuffer converted;
    converted.channels = channels;
    if (!resampler->process(mapped.samples.data(), static_cast<std::size_t>(mapped.frames),
                            converted.samples)) {
        qCDebug(lcConversion) << "ScreenCaptureManager: Audio conversion error";
        return std::nullopt;
    }
    converted.frames = static_cast<std::int64_t>(converted.samples.size() / channels);
    return convertFloatBuffer(converted);
}

} // namespace host
