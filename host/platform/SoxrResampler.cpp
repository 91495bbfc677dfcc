#include "host/platform/SoxrResampler.h"

#include "host/platform/SampleBlock.h"

#include <soxr.h>

#include <cmath>
#include <limits>

namespace host {

SoxrResampler::~SoxrResampler() {
    soxr_delete(m_handle);
}

std::unique_ptr<SoxrResampler> SoxrResampler::create(double inputRate, double outputRate,
                                                     unsigned channels, QString* error) {
    if (!(inputRate > 0) || !(outputRate > 0) || !std::isfinite(inputRate) ||
        !std::isfinite(outputRate) || channels == 0) {
        if (error) {
            *error = QStringLiteral("invalid rate or channel count");
        }
        return nullptr;
    }
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    // One thread: capture runs beside the rest of the desktop and needs little.
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t failure = nullptr;
    soxr_t handle = soxr_create(inputRate, outputRate, channels, &failure, &io, &quality, &runtime);
    if (failure || !handle) {
        if (error) {
            *error = QString::fromUtf8(failure ? failure : "soxr_create failed");
        }
        soxr_delete(handle);
        return nullptr;
    }
    return std::unique_ptr<SoxrResampler>(
        new SoxrResampler(handle, outputRate / inputRate, channels));
}

std::size_t SoxrResampler::outputCapacityFor(std::size_t inputFrames) const {
    // Saturates instead of wrapping: a double beyond the range of size_t has no conversion.
    const double frames = std::ceil(static_cast<double>(inputFrames) * m_ratio) + 16;
    constexpr auto kLargest = std::numeric_limits<std::size_t>::max();
    return frames >= static_cast<double>(kLargest) ? kLargest : static_cast<std::size_t>(frames);
}

bool SoxrResampler::process(const float* input, std::size_t frames, std::vector<float>& output) {
    if (frames == 0 || input == nullptr) {
        return true;
    }
    // Input and output sizes whose sample counts do not fit are refused, never wrapped.
    const auto inputSamples = checkedProduct(frames, m_channels);
    const auto roundSamples = checkedProduct(outputCapacityFor(frames), m_channels);
    const std::size_t start = output.size();
    if (!inputSamples || !roundSamples || *roundSamples > output.max_size() - start) {
        return false;
    }
    std::size_t consumed = 0;
    std::size_t produced = 0;
    // Sized by the rate ratio, and looped until the input is used up, so no frame is lost
    // when the output rate is above the input rate.
    output.resize(start + *roundSamples);
    for (int round = 0; round < 64; ++round) {
        const std::size_t room = (output.size() - start) / m_channels - produced;
        std::size_t inputDone = 0;
        std::size_t outputDone = 0;
        const soxr_error_t failure =
            soxr_process(m_handle, input + consumed * m_channels, frames - consumed, &inputDone,
                         output.data() + start + produced * m_channels, room, &outputDone);
        if (failure) {
            output.resize(start);
            return false;
        }
        consumed += inputDone;
        produced += outputDone;
        if (consumed >= frames && outputDone < room) {
            break;
        }
        if (produced * m_channels + start >= output.size()) {
            if (*roundSamples > output.max_size() - output.size()) {
                output.resize(start);
                return false;
            }
            output.resize(output.size() + *roundSamples);
        }
    }
    output.resize(start + produced * m_channels);
    return true;
}

} // namespace host
