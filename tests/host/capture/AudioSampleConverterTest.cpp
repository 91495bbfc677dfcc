/*
 * Checks the way from captured sample blocks to 16-bit little-endian PCM: validation of a block
 * against its format, channel mapping, resampling and the final conversion. Small cases are
 * compared with bytes worked out by hand, long signals by length and level, and the combined
 * microphone path with the same steps run one at a time. Blocks whose frame count, format or bytes
 * disagree must give nothing.
 */
#include "host/AudioSampleConverter.h"
#include "host/platform/SoxrResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

using host::AudioSampleConverter;
using host::SampleBlock;
using host::StreamFormat;

namespace {

QByteArray floatBytes(const std::vector<float>& values) {
    // This constructor copies the bytes, so the result may outlive the vector.
    return QByteArray(reinterpret_cast<const char*>(values.data()),
                      static_cast<qsizetype>(values.size() * sizeof(float)));
}

std::vector<std::int16_t> samplesOf(const QByteArray& pcm) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(pcm.size() / 2));
    for (std::size_t i = 0; i < out.size(); ++i) {
        // The bytes are widened as unsigned; a signed low byte such as 0xFF would spread its sign
        // over the high byte. Building the value from two bytes also keeps the result independent
        // of the machine's byte order.
        const auto lo = static_cast<unsigned char>(pcm[static_cast<qsizetype>(2 * i)]);
        const auto hi = static_cast<unsigned char>(pcm[static_cast<qsizetype>(2 * i + 1)]);
        out[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
    }
    return out;
}

// The frame count is passed apart from the values so that a test can state one that does not fit
// them.
SampleBlock floatBlock(const std::vector<float>& values, std::uint32_t channels,
                       std::int64_t frames, bool planar = false) {
    return SampleBlock{StreamFormat::float32(48000, channels, planar), frames, floatBytes(values)};
}

std::vector<float> sine(double rate, double frequency, std::size_t frames, double amplitude) {
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        out[i] =
            static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * i / rate));
    }
    return out;
}

} // namespace

TEST(AudioSampleConverter, FloatToInt16Table) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float in;
        std::int16_t out;
    } rows[] = {
        {1.0f, 32767},
        {1.5f, 32767},
        {0.5f, 16383},
        {-0.5f, -16383},
        {0.3f, 9830},
        {0.1f, 3276},
        {0.0f, 0},
        {-0.0f, 0},
        {-1.0f, -32767},
        {-1.5f, -32767},
        {inf, 32767},
        {-inf, -32767},
        {std::numeric_limits<float>::quiet_NaN(), 32767},
        {std::nextafter(1.0f, 0.0f), 32766},
    };
    // The scale is 32767 and the fraction is cut towards zero: 0.5 gives 16383.5 and so 16383, and
    // 0.1 gives 3276.7 and so 3276. Values beyond 1 are clipped evenly on both sides, so -32768
    // does not occur, and NaN comes out as full scale. The last row shows that a value just below
    // 1 is not rounded up.
    for (const auto& row : rows) {
        EXPECT_EQ(AudioSampleConverter::toInt16(row.in), row.out) << "input " << row.in;
    }
}

TEST(AudioSampleConverter, PlanarAndInterleavedGiveTheSameLittleEndianFrames) {
    // Left 0.5, 0.25; right -0.5, 1.0.
    const auto interleaved =
        AudioSampleConverter::convertSampleBlock(floatBlock({0.5f, -0.5f, 0.25f, 1.0f}, 2, 2), 2);
    const auto planar = AudioSampleConverter::convertSampleBlock(
        floatBlock({0.5f, 0.25f, -0.5f, 1.0f}, 2, 2, true), 2);
    ASSERT_TRUE(interleaved && planar);
    EXPECT_EQ(*interleaved, *planar);
    const QByteArray expected = QByteArray::fromHex("ff3f01c0ff1fff7f");
    // In order, 0.5 is 0x3FFF, -0.5 is 0xC001, 0.25 is 0x1FFF and 1.0 is 0x7FFF, each with its low
    // byte first.
    EXPECT_EQ(*interleaved, expected);
}

TEST(AudioSampleConverter, OnlyRealPcmLeavesAndShortBlocksAreNotOverRead) {
    const QByteArray pcm = QByteArray::fromHex("0100020003000400");
    const struct {
        const char* name;
        SampleBlock block;
        std::uint32_t channels;
        std::optional<QByteArray> expected;
    } rows[] = {
        {"16-bit mono passes", {StreamFormat::signed16(16000, 1), 4, pcm}, 1, pcm},
        {"16-bit with a partial frame", {StreamFormat::signed16(16000, 2), 2, pcm + "\x09"}, 2, {}},
        {"16-bit of another channel count", {StreamFormat::signed16(16000, 2), 2, pcm}, 1, {}},
        {"float shorter than its frames", floatBlock({0.5f, 0.5f, 0.5f}, 1, 4), 1, {}},
        {"float with no frames", floatBlock({0.5f}, 1, 0), 1, {}},
        {"float of another channel count", floatBlock({0.5f, 0.5f}, 2, 1), 1, {}},
        {"no bytes (a hole)", {StreamFormat::float32(16000, 1), 4, std::nullopt}, 1, {}},
        {"empty bytes", {StreamFormat::signed16(16000, 1), 0, QByteArray()}, 1, {}},
        {"no format", {std::nullopt, 4, pcm}, 1, {}},
    };
    // The partial-frame row holds 9 bytes where 2 stereo frames need 8, and the short float row
    // holds 3 samples for 4 frames. Both are refused whole; the part that would fit is not
    // converted.
    for (const auto& row : rows) {
        EXPECT_EQ(AudioSampleConverter::convertSampleBlock(row.block, row.channels), row.expected)
            << row.name;
    }
    // 24-bit samples are never sent as PCM.
    StreamFormat s24 = StreamFormat::signed16(16000, 1);
    s24.bitsPerChannel = 24;
    // Two frames of 3 bytes match the 6 bytes given, so the sample width is the only ground for
    // refusal.
    s24.bytesPerFrame = 3;
    EXPECT_FALSE(AudioSampleConverter::convertSampleBlock({s24, 2, QByteArray(6, '\1')}, 1));
}

TEST(AudioSampleConverter, FrameCountsThatDoNotMatchTheirBytesAreRefused) {
    // Counts chosen so that frames × channels or frames × bytes per frame wraps around to
    // (nearly) the size actually held.
    constexpr std::int64_t kWrapsToZero = std::int64_t(1) << 62; // × 4 channels = 2^64
    const QByteArray pcm = QByteArray::fromHex("0100020003000400");
    // Four floats fit the wrapped count exactly: (2^62 + 1) × 4 is 2^64 + 4, which is 4 in 64
    // bits. A check made after the multiplication would accept the block and then read far past
    // it.
    const std::vector<float> four(4, 0.25f);
    const struct {
        const char* name;
        SampleBlock block;
        std::uint32_t channels;
    } rows[] = {
        {"float, samples wrap to zero", floatBlock(four, 4, kWrapsToZero), 4},
        {"float, samples wrap to the bytes held", floatBlock(four, 4, kWrapsToZero + 1), 4},
        {"planar float, samples wrap to the bytes held",
         floatBlock(four, 4, kWrapsToZero + 1, true), 4},
        {"float, fewer frames than bytes", floatBlock(four, 1, 3), 1},
        {"16-bit, bytes wrap past the signed range",
         {StreamFormat::signed16(16000, 1), (std::int64_t(1) << 62) + 2, pcm},
         1},
        {"16-bit, fewer frames than bytes", {StreamFormat::signed16(16000, 1), 3, pcm}, 1},
        {"16-bit, no frames for its bytes", {StreamFormat::signed16(16000, 1), 0, pcm}, 1},
        {"16-bit, more frames than bytes", {StreamFormat::signed16(16000, 1), 5, pcm}, 1},
        {"negative frames", {StreamFormat::signed16(16000, 1), -4, pcm}, 1},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(AudioSampleConverter::convertSampleBlock(row.block, row.channels), std::nullopt)
            << row.name;
        // The microphone path must refuse the same blocks; the null resampler leaves the rate
        // alone.
        EXPECT_EQ(AudioSampleConverter::processMicrophoneBuffer(row.block, nullptr, row.channels),
                  std::nullopt)
            << row.name;
    }

    // A buffer that claims more frames than it holds is never read past its end.
    const host::FloatBuffer overstated{2, 3, {0.5f, 0.5f}};
    // Three stereo frames are claimed but only two samples are held. The conversion gives those
    // two samples as 4 bytes, while the channel mapping gives no frames.
    EXPECT_EQ(AudioSampleConverter::convertFloatBuffer(overstated).size(), 4);
    EXPECT_EQ(AudioSampleConverter::remapChannels(overstated, 1).frames, 0);

    // A resampler asked for more frames than any buffer can hold refuses them.
    auto resampler = host::SoxrResampler::create(48000, 16000, 2);
    ASSERT_TRUE(resampler);
    std::vector<float> out;
    // 2^63 frames of 2 channels wrap to zero samples in 64 bits, so the limit has to be tested
    // before multiplying.
    EXPECT_FALSE(resampler->process(four.data(), std::size_t(1) << 63, out));
    EXPECT_TRUE(out.empty());
}

TEST(AudioSampleConverter, ZeroFramesGiveAnEmptyChunk) {
    EXPECT_TRUE(AudioSampleConverter::convertFloatBuffer(host::FloatBuffer{2, 0, {}}).isEmpty());
}

TEST(AudioSampleConverter, ResamplerKeepsStateAcrossBuffers) {
    const auto signal = sine(48000, 440, 48000, 0.5);
    auto streamed = host::SoxrResampler::create(48000, 16000, 1);
    auto whole = host::SoxrResampler::create(48000, 16000, 1);
    ASSERT_TRUE(streamed && whole);
    std::vector<float> a;
    // Each call adds its output to the end of the same vector. The blocks do not divide the signal
    // evenly: after 46 of 1024 frames the last one has 896.
    for (std::size_t at = 0; at < signal.size(); at += 1024) {
        const std::size_t n = std::min<std::size_t>(1024, signal.size() - at);
        ASSERT_TRUE(streamed->process(signal.data() + at, n, a));
    }
    std::vector<float> b;
    ASSERT_TRUE(whole->process(signal.data(), signal.size(), b));
    // The same filter over the same input: the streamed output is the one-shot output.
    const std::size_t common = std::min(a.size(), b.size());
    // One second at 16 kHz is about 16000 frames, less what the filter still holds. The lower
    // bound also keeps the comparison below from passing on almost no output.
    ASSERT_GT(common, 15000u);
    EXPECT_LE(a.size(), 16000u + 16);
    for (std::size_t i = 0; i < common; ++i) {
        // A resampler that started afresh with each block would differ around the block edges, far
        // beyond this tolerance.
        ASSERT_NEAR(a[i], b[i], 1e-4) << "frame " << i;
    }
}

TEST(AudioSampleConverter, UpsamplingLosesNoFrames) {
    const auto signal = sine(16000, 440, 16000, 0.5);
    auto resampler = host::SoxrResampler::create(16000, 48000, 1);
    ASSERT_TRUE(resampler);
    std::vector<float> out;
    for (std::size_t at = 0; at < signal.size(); at += 160) {
        ASSERT_TRUE(resampler->process(signal.data() + at, 160, out));
    }
    // All but the converter's delay arrives: three output frames per input frame, where an
    // output sized like the input would keep only a third.
    EXPECT_GT(out.size(), 46500u);
    // One second of input can give at most 48000 frames; the lower bound allows for the 1500 at
    // most that may remain in the filter.
    EXPECT_LE(out.size(), 48000u);
    // A rate of zero or no channels gives no resampler, so a caller has to test the result before
    // using it.
    EXPECT_FALSE(host::SoxrResampler::create(0, 16000, 1));
    EXPECT_FALSE(host::SoxrResampler::create(48000, 16000, 0));
}

TEST(AudioSampleConverter, MicrophoneBufferIsFoldedToMonoAndResampled) {
    // Stereo 48 kHz with opposite channels folds to silence; equal ones keep their level.
    std::vector<float> stereo;
    // 4800 frames are 0.1 s and hold 100 full periods of 1 kHz, so the same block can be repeated
    // without a jump in the wave.
    const auto tone = sine(48000, 1000, 4800, 0.5);
    for (float v : tone) {
        stereo.push_back(v);
        stereo.push_back(v);
    }
    auto resampler = host::SoxrResampler::create(48000, 16000, 1);
    std::size_t total = 0;
    std::size_t measured = 0;
    double sumSquares = 0;
    for (int round = 0; round < 10; ++round) {
        const auto chunk = AudioSampleConverter::processMicrophoneBuffer(
            floatBlock(stereo, 2, 4800), resampler.get(), 1);
        ASSERT_TRUE(chunk);
        ASSERT_EQ(chunk->size() % 2, 0);
        const auto samples = samplesOf(*chunk);
        total += samples.size();
        // The first round contains the filter's start, which would lower the measured level, so it
        // counts for the length only.
        if (round > 0) {
            for (auto s : samples) {
                sumSquares += double(s) * s;
            }
            measured += samples.size();
        }
    }
    EXPECT_NEAR(double(total), 16000.0, 400.0) << "one second less the filter delay";
    const double rms = std::sqrt(sumSquares / double(measured)) / 32767.0;
    // A sine of amplitude 0.5 has an RMS of about 0.354. Adding the two equal channels without
    // halving would give about 0.707, well outside the tolerance.
    EXPECT_NEAR(rms, 0.5 / std::sqrt(2.0), 0.02);
}

TEST(AudioSampleConverter, MicrophoneBlocksConvertAsTheStepsOneByOneDo) {
    const struct {
        const char* name;
        std::uint32_t inChannels;
        bool planar;
        std::uint32_t outChannels;
        double inRate;
        double outRate;
        bool misaligned;
    } rows[] = {
        {"stereo folded and resampled", 2, false, 1, 48000, 16000, false},
        {"planar stereo folded and resampled", 2, true, 1, 48000, 16000, false},
        {"six channels folded, same rate", 6, false, 1, 16000, 16000, false},
        {"mono spread and upsampled", 1, false, 2, 16000, 48000, false},
        {"three channels to two", 3, false, 2, 44100, 16000, false},
        {"stereo kept and resampled", 2, false, 2, 48000, 16000, false},
        {"stereo kept, unaligned bytes", 2, false, 2, 48000, 16000, true},
        {"stereo kept, same rate", 2, false, 2, 16000, 16000, false},
        {"mono kept, unaligned bytes", 1, false, 1, 44100, 16000, true},
    };
    constexpr std::int64_t kFrames = 480;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // At equal rates both resamplers stay null, which also covers the path without resampling.
        const bool resampling = row.inRate != row.outRate;
        auto reference = resampling
                             ? host::SoxrResampler::create(row.inRate, row.outRate, row.outChannels)
                             : nullptr;
        // A resampler carries its filter state from call to call, so each path needs its own; a
        // shared one would take in every block twice.
        auto inPlace = resampling
                           ? host::SoxrResampler::create(row.inRate, row.outRate, row.outChannels)
                           : nullptr;
        // One scratch serves all five rounds, so data left over from an earlier round would show
        // up in a later chunk.
        host::ConversionScratch scratch;
        for (int round = 0; round < 5; ++round) {
            // Speech-like values with the edges among them: clipped, negative, not a number.
            std::vector<float> values(std::size_t(kFrames) * row.inChannels);
            for (std::size_t i = 0; i < values.size(); ++i) {
                // The round shifts the wave so that no two blocks are alike, and the step by i % 7
                // sets neighbouring samples apart, so mixed-up channels are noticed.
                values[i] = float(0.7 * std::sin(0.013 * double(i + 977 * round) + double(i % 7)));
            }
            values[3] = 1.5f;
            values[5] = -1.5f;
            values[8] = std::numeric_limits<float>::quiet_NaN();
            // The extra leading byte puts the floats at an odd address for the misaligned rows.
            // Those blocks only refer to this storage, so it must live until the round is over.
            QByteArray storage = QByteArray(1, '\0') + floatBytes(values);
            SampleBlock block{StreamFormat::float32(row.inRate, row.inChannels, row.planar),
                              kFrames,
                              row.misaligned ? QByteArray::fromRawData(storage.constData() + 1,
                                                                       storage.size() - 1)
                                             : floatBytes(values)};

            // The steps one by one, each on a buffer of its own.
            auto buffer = AudioSampleConverter::createFloatBuffer(block);
            ASSERT_TRUE(buffer);
            host::FloatBuffer mapped =
                AudioSampleConverter::remapChannels(*buffer, row.outChannels);
            if (reference) {
                host::FloatBuffer converted{row.outChannels, 0, {}};
                ASSERT_TRUE(reference->process(mapped.samples.data(), std::size_t(mapped.frames),
                                               converted.samples));
                // The resampler reports samples, not frames, so the frame count is worked out from
                // the samples and the channels.
                converted.frames = std::int64_t(converted.samples.size() / row.outChannels);
                mapped = std::move(converted);
            }
            const QByteArray expected = AudioSampleConverter::convertFloatBuffer(mapped);

            const auto chunk = AudioSampleConverter::processMicrophoneBuffer(
                block, inPlace.get(), row.outChannels, scratch);
            ASSERT_TRUE(chunk);
            // The two results must agree to the byte. Comparing the 16-bit output also avoids
            // comparing floats, where NaN is not equal to itself.
            EXPECT_EQ(*chunk, expected) << "round " << round;
        }
    }
}

TEST(AudioSampleConverter, ChunksNeverShareTheBytesTheyWereLent) {
    // The sound server lends a block's bytes for the handler's call only, then reuses them.
    const struct {
        const char* name;
        StreamFormat format;
    } rows[] = {
        {"16-bit PCM passed through", StreamFormat::signed16(16000, 1)},
        {"float converted", StreamFormat::float32(16000, 1)},
    };
    for (const auto& row : rows) {
        std::vector<float> lender(8, 0.25f);
        // The lender has 32 bytes. The float row uses them all, the 16-bit row only the first 16,
        // read as plain samples.
        const auto bytes = qsizetype(8 * row.format.bytesPerFrame);
        const SampleBlock block{
            row.format, 8,
            QByteArray::fromRawData(reinterpret_cast<const char*>(lender.data()), bytes)};
        const auto chunk = AudioSampleConverter::convertSampleBlock(block, 1);
        ASSERT_TRUE(chunk) << row.name;
        // This copies through the pointer. Copying the QByteArray itself would share its data, and
        // a chunk still tied to the lender would then change together with its own reference.
        const QByteArray before(chunk->constData(), chunk->size());
        // Overwriting stands for the reuse of the buffer; the 16-bit row is the critical one, as
        // its bytes need no conversion and could simply be passed on by reference.
        std::fill(lender.begin(), lender.end(), -0.75f);
        EXPECT_EQ(*chunk, before) << row.name;
    }
}
