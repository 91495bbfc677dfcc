#pragma once

#include <QString>

#include <cstddef>
#include <memory>
#include <vector>

struct soxr;

namespace host {

// A streaming sample-rate converter for interleaved 32-bit float audio. One instance serves a
// whole capture: its filter state carries over from one buffer to the next, so buffer edges
// leave no clicks. Used by one thread at a time.
class SoxrResampler {
public:
    ~SoxrResampler();
    SoxrResampler(const SoxrResampler&) = delete;
    SoxrResampler& operator=(const SoxrResampler&) = delete;

    // Null with `error` filled when the rates or channel count are refused.
    static std::unique_ptr<SoxrResampler> create(double inputRate, double outputRate,
                                                 unsigned channels, QString* error = nullptr);

    // Converts `frames` interleaved frames and appends every frame produced to `output`.
    // Returns false (output unchanged past its old size) when the converter fails.
    bool process(const float* input, std::size_t frames, std::vector<float>& output);

    // The most frames one call with `inputFrames` can produce.
    std::size_t outputCapacityFor(std::size_t inputFrames) const;

    unsigned channels() const { return m_channels; }

private:
    SoxrResampler(soxr* handle, double ratio, unsigned channels)
        : m_handle(handle)
        , m_ratio(ratio)
        , m_channels(channels) {}

    soxr* m_handle;
    double m_ratio;
    unsigned m_channels;
};

} // namespace host
