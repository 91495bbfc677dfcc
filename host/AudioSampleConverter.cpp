/*
 * Turns captured sample blocks into packed 16-bit PCM. Float blocks pass through floatSamplesOf,
 * which checks them and returns a view into their bytes; mapChannels then interleaves, folds or
 * spreads the channels, and toPcm16 writes the result. convertSampleBlock keeps the channel count
 * and also accepts blocks that are 16-bit already, while processMicrophoneBuffer changes the count
 * and can resample before the final conversion. Unusable input is logged and gives no value.
 */
#include "host/AudioSampleConverter.h"
#include "host/HostLog.h"

#include "host/platform/SoxrResampler.h"

#include <QLoggingCategory>

#include <algorithm>
#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "samples are copied bit for bit from little-endian streams");

namespace {
using host::SampleBlock;

// The 32-bit float samples of a block, where they lie.
struct BlockFloats {
    // Borrowed from the block, so a view must not outlive the block's bytes.
    const char* raw = nullptr;
    std::uint32_t channels = 0;
    std::int64_t frames = 0;
    bool planar = false;

    // Sample `c` of frame `f`; read bytewise, since a block's bytes need not be aligned.
    float at(std::size_t f, std::size_t c) const {
        // Planar data holds all of one channel before the next. With 480 frames of stereo, frame 3
        // of channel 1 is sample 483 when planar and sample 7 when interleaved.
        const std::size_t index =
            planar ? c * static_cast<std::size_t>(frames) + f : f * channels + c;
        float value;
        std::memcpy(&value, raw + index * sizeof(float), sizeof(float));
        return value;
    }
};

// None when the block has no format, no frames, no bytes, is not 32-bit float, or is
// shorter than its frames need.
std::optional<BlockFloats> floatSamplesOf(const SampleBlock& block) {
    // The order of the checks matters: the format is tested before it is dereferenced, and the
    // bytes before their size is compared with the frame count.
    if (!block.format) {
        qCDebug(host::log::captureManager)
            << "ScreenCaptureManager: No format description for audio buffer "
               "creation";
        return std::nullopt;
    }
    const host::StreamFormat& format = *block.format;
    if (block.frames < 1) {
        qCDebug(host::log::captureManager) << "ScreenCaptureManager: Sample buffer has no frames";
        return std::nullopt;
    }
    if (!block.bytes) {
        qCDebug(host::log::captureManager)
            << "ScreenCaptureManager: No block buffer for audio data extraction";
        return std::nullopt;
    }
    const bool isFloat32 = (format.formatFlags & host::kFormatIsFloat) != 0 &&
                           format.bitsPerChannel == 32 && format.formatId == host::kFormatLinearPcm;
    // Zero channels must be refused here, since folding to mono divides by the channel count.
    if (!isFloat32 || format.channelsPerFrame == 0) {
        qCDebug(host::log::captureManager)
            << "ScreenCaptureManager: Failed to access float channel data";
        return std::nullopt;
    }
    // Never read past the end of a short block, nor trust a count whose size wraps around.
    if (!block.bytesMatchFrames()) {
        qCDebug(host::log::captureManager)
            << "ScreenCaptureManager: Block buffer holds" << block.bytes->size()
            << "bytes, not the size of" << block.frames << "frames";
        return std::nullopt;
    }
    return BlockFloats{block.bytes->constData(), format.channelsPerFrame, block.frames,
                       (format.formatFlags & host::kFormatIsNonInterleaved) != 0};
}

// Interleaved frames of `channels` (`kChannels` when not 0) folded to mono by averaging.
template <std::size_t kChannels>
void foldInterleaved(const char* raw, std::size_t frames, std::size_t channels, float* target) {
    // A nonzero template argument fixes the inner loop's length at compile time; 0 takes it from
    // the parameter.
    const std::size_t count = kChannels != 0 ? kChannels : channels;
    const float divisor = static_cast<float>(count);
    for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0;
        for (std::size_t c = 0; c < count; ++c) {
            float sample;
            std::memcpy(&sample, raw + (f * count + c) * sizeof(float), sizeof(float));
            sum += sample;
        }
        // The average keeps a fold within the range of its inputs: 0.8 and 0.6 give 0.7, where a
        // plain sum would give 1.4.
        target[f] = sum / divisor;
    }
}

// Interleaved frames of `channels` into `target`: folded to mono by averaging, spread from
// mono by copying, otherwise channel by channel with missing ones silent.
void mapChannels(const BlockFloats& in, std::uint32_t channels, float* target) {
    const auto frames = static_cast<std::size_t>(in.frames);
    // Equal layouts are copied whole. Planar input cannot go this way even with equal counts,
    // because its samples must be interleaved.
    if (in.channels == channels && !in.planar) {
        std::memcpy(target, in.raw, frames * channels * sizeof(float));
        return;
    }
    if (channels == 1 && !in.planar) {
        // The common fold, kept free of the general case's branches; stereo with a fixed
        // count the compiler can unroll.
        if (in.channels == 2) {
            foldInterleaved<2>(in.raw, frames, 2, target);
        } else {
            foldInterleaved<0>(in.raw, frames, in.channels, target);
        }
        return;
    }
    // The target moves on by one output frame each round, whatever the input's channel count is.
    for (std::size_t f = 0; f < frames; ++f, target += channels) {
        // Equal counts get this far only for planar input, which at() picks together frame by
        // frame.
        if (in.channels == channels) {
            for (std::size_t c = 0; c < channels; ++c) {
                target[c] = in.at(f, c);
            }
        } else if (channels == 1) {
            float sum = 0;
            for (std::size_t c = 0; c < in.channels; ++c) {
                sum += in.at(f, c);
            }
            target[0] = sum / static_cast<float>(in.channels);
        } else if (in.channels == 1) {
            // Mono goes to each output channel at full level.
            std::fill(target, target + channels, in.at(f, 0));
        } else {
            // No mixing here: six channels to two keeps the first two and drops the other four,
            // and two to four leaves the last two silent.
            const std::size_t kept = std::min<std::size_t>(in.channels, channels);
            for (std::size_t c = 0; c < kept; ++c) {
                target[c] = in.at(f, c);
            }
            std::fill(target + kept, target + channels, 0.0f);
        }
    }
}

// `count` float samples, read bytewise, as 16-bit little-endian PCM.
QByteArray toPcm16(const char* floats, std::size_t count) {
    // Left uninitialised because the loop writes both bytes of each sample.
    QByteArray chunk(static_cast<qsizetype>(count * 2), Qt::Uninitialized);
    char* out = chunk.data();
    for (std::size_t i = 0; i < count; ++i) {
        float sample;
        std::memcpy(&sample, floats + i * sizeof(float), sizeof(float));
        const std::int16_t value = host::AudioSampleConverter::toInt16(sample);
        std::memcpy(out + 2 * i, &value, sizeof(value));
    }
    return chunk;
}
} // namespace

namespace host {

// Makes a copy that no longer depends on the block. Samples come out interleaved even from a
// planar block, with the channel count unchanged.
std::optional<FloatBuffer> AudioSampleConverter::createFloatBuffer(const SampleBlock& block) {
    const auto view = floatSamplesOf(block);
    if (!view) {
        return std::nullopt;
    }
    FloatBuffer buffer;
    buffer.channels = view->channels;
    buffer.frames = view->frames;
    buffer.samples.resize(static_cast<std::size_t>(view->frames) * view->channels);
    mapChannels(*view, view->channels, buffer.samples.data());
    return buffer;
}

QByteArray AudioSampleConverter::convertFloatBuffer(const FloatBuffer& buffer) {
    // Whole frames, and never more samples than the buffer holds.
    const auto declared =
        buffer.frames > 0
            ? checkedProduct(static_cast<std::uint64_t>(buffer.frames), buffer.channels)
            : std::optional<std::uint64_t>(0);
    // An incomplete last frame is left out: 7 samples in stereo count as 6.
    const std::size_t held =
        buffer.channels > 0 ? buffer.samples.size() - buffer.samples.size() % buffer.channels : 0;
    // The smaller of the declared and held counts wins. Five stereo frames declare 10 samples, but
    // with 7 held just 6 are converted, giving 12 bytes. Without a declared count nothing is
    // converted.
    const std::size_t count =
        declared ? static_cast<std::size_t>(std::min<std::uint64_t>(*declared, held)) : 0;
    return toPcm16(reinterpret_cast<const char*>(buffer.samples.data()), count);
}

// Does not remap channels: a block whose count differs from `channels` gives no value. Float
// samples are converted, and interleaved 16-bit samples are copied as they are.
std::optional<QByteArray> AudioSampleConverter::convertSampleBlock(const SampleBlock& block,
                                                                   std::uint32_t channels) {
    if (!block.format) {
        qCDebug(host::log::captureManager)
            << "ScreenCaptureManager: No format description in sample buffer";
        return std::nullopt;
    }
    // An empty view is not yet a failure, as the block may hold 16-bit PCM. A float block refused
    // here cannot get through below, because the PCM test requires the float flag to be clear.
    if (const auto in = floatSamplesOf(block)) {
        if (in->channels != channels) {
            qCDebug(host::log::captureManager) << "ScreenCaptureManager: Block has" << in->channels
                                               << "channels, the stream" << channels;
            return std::nullopt;
        }
        if (!in->planar) {
            // Interleaved samples are converted straight from the block, without a float buffer in
            // between.
            return toPcm16(in->raw, static_cast<std::size_t>(in->frames) * channels);
        }
        // The dereference has a value: createFloatBuffer repeats the check that this same block
        // has just passed.
        return convertFloatBuffer(*createFloatBuffer(block));
    }
    // Direct copy, only for bytes that already are the PCM the library expects.
    if (!block.bytes) {
        qCDebug(host::log::captureManager)
            << "ScreenCaptureManager: No data buffer in sample buffer";
        return std::nullopt;
    }
    if (block.bytes->isEmpty()) {
        qCDebug(host::log::captureManager) << "ScreenCaptureManager: Block buffer is empty";
        return std::nullopt;
    }
    const StreamFormat& format = *block.format;
    // The frame size is compared too because the bytes are copied whole. Stereo needs exactly 4
    // bytes a frame; padding between frames would otherwise end up in the audio.
    const bool isPcm16 = format.formatId == kFormatLinearPcm &&
                         (format.formatFlags & kFormatIsFloat) == 0 &&
                         (format.formatFlags & kFormatIsSignedInteger) != 0 &&
                         (format.formatFlags & kFormatIsNonInterleaved) == 0 &&
                         format.bitsPerChannel == 16 && format.channelsPerFrame == channels &&
                         channels > 0 && format.bytesPerFrame == packedFrameBytes(channels, 2);
    if (!isPcm16) {
        qCDebug(host::log::captureManager)
            << "ScreenCaptureManager: Dropped a block that is not 16-bit PCM";
        return std::nullopt;
    }
    if (!block.bytesMatchFrames()) {
        qCDebug(host::log::captureManager)
            << "ScreenCaptureManager: Block buffer holds" << block.bytes->size()
            << "bytes, not the size of" << block.frames << "frames";
        return std::nullopt;
    }
    // A copy of its own: the block's bytes may be lent by the sound server.
    return QByteArray(block.bytes->constData(), block.bytes->size());
}

// Follows the same channel rules as mapChannels, but on a buffer that owns interleaved samples. A
// buffer that already has the wanted count is returned as it is, without the size checks below.
FloatBuffer AudioSampleConverter::remapChannels(const FloatBuffer& buffer, std::uint32_t channels) {
    if (buffer.channels == channels) {
        return buffer;
    }
    // The empty result still carries the requested channel count, with 0 frames.
    if (buffer.frames <= 0 || buffer.channels == 0 || channels == 0) {
        return FloatBuffer{channels, 0, {}};
    }
    const auto inputCount =
        checkedProduct(static_cast<std::uint64_t>(buffer.frames), buffer.channels);
    const auto outputCount = checkedProduct(static_cast<std::uint64_t>(buffer.frames), channels);
    // The sample count must match the declared frames exactly, or the frame pointers below could
    // run past the end. The size limit is tested before assign, which would throw beyond it.
    if (!inputCount || !outputCount || *inputCount != buffer.samples.size() ||
        *outputCount > std::vector<float>().max_size()) {
        return FloatBuffer{channels, 0, {}};
    }
    FloatBuffer out;
    out.channels = channels;
    out.frames = buffer.frames;
    // Filled with silence first, so channels the input does not have need no further step.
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
            // Copies the channels both sides have. From two to four, the last two keep the zeros
            // from assign.
            std::copy(frame, frame + std::min<std::size_t>(in, channels), target);
        }
    }
    return out;
}

std::optional<QByteArray> AudioSampleConverter::processMicrophoneBuffer(const SampleBlock& block,
                                                                        SoxrResampler* resampler,
                                                                        std::uint32_t channels) {
    // A scratch of its own for this one call; callers that pass theirs can reuse its storage from
    // block to block.
    ConversionScratch scratch;
    return processMicrophoneBuffer(block, resampler, channels, scratch);
}

// Maps the channels first, then resamples, then converts to 16 bits. The resampler thus gets the
// channel count it was made for, and rounding to integers comes last.
std::optional<QByteArray>
AudioSampleConverter::processMicrophoneBuffer(const SampleBlock& block, SoxrResampler* resampler,
                                              std::uint32_t channels, ConversionScratch& scratch) {
    const auto in = floatSamplesOf(block);
    if (!in) {
        qCDebug(host::log::captureManager)
            << "ScreenCaptureManager: Failed to convert PCM buffer to data";
        return std::nullopt;
    }
    // The resampler is handed frames times `channels` samples, so a different count on its side
    // would misread the interleaving.
    if (resampler && resampler->channels() != channels) {
        qCDebug(host::log::captureManager) << "ScreenCaptureManager: Audio converter made for"
                                           << resampler->channels() << "channels, not" << channels;
        return std::nullopt;
    }
    // Zero channels is an empty result, not a failure. It comes after the resampler check, so a
    // resampler made for another count still gives no value.
    if (channels == 0) {
        return QByteArray();
    }
    const auto frames = static_cast<std::size_t>(in->frames);
    // Interleaved samples already in the wanted layout are read where they lie.
    const bool asTheyLie = in->channels == channels && !in->planar;
    // With nothing to map or resample, the samples are converted in place, read bytewise whatever
    // their alignment.
    if (asTheyLie && !resampler) {
        return toPcm16(in->raw, frames * channels);
    }
    const float* mapped = nullptr;
    // The resampler reads through a float pointer, which needs aligned memory. Bytes that start
    // elsewhere are copied into the scratch first, even when their layout already fits.
    if (asTheyLie && reinterpret_cast<std::uintptr_t>(in->raw) % alignof(float) == 0) {
        mapped = reinterpret_cast<const float*>(in->raw);
    } else {
        // Old contents need no clearing, as mapChannels writes each of these samples.
        scratch.mapped.resize(frames * channels);
        mapChannels(*in, channels, scratch.mapped.data());
        mapped = scratch.mapped.data();
    }
    if (!resampler) {
        return toPcm16(reinterpret_cast<const char*>(mapped), frames * channels);
    }
    // Emptied first so that nothing from an earlier block goes out with this one.
    scratch.resampled.clear();
    if (!resampler->process(mapped, frames, scratch.resampled)) {
        qCDebug(host::log::captureManager) << "ScreenCaptureManager: Audio conversion error";
        return std::nullopt;
    }
    // The length comes from the resampler's output, not from the input frames, because a rate
    // change alters the number of samples.
    return toPcm16(reinterpret_cast<const char*>(scratch.resampled.data()),
                   scratch.resampled.size());
}

} // namespace host
