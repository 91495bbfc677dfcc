/*
 * Feeds a stereo sine wave to one named sink through PulseAudio's threaded mainloop. The
 * constructor blocks while the context and then the stream connect, woken by the two state
 * callbacks, and leaves the object silent if any step fails. From then on the server pulls samples
 * through the write callback on the loop's own thread. The destructor takes everything down in
 * reverse order. Code outside the callbacks holds the mainloop lock while it touches the context
 * or the stream.
 */
#include "tests/host/system/TonePlayer.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace hosttest {

namespace {
constexpr std::uint32_t kToneRate = 48000;
constexpr std::uint8_t kToneChannels = 2;
} // namespace

// The step is the phase advance per frame: 480 Hz gives 2π/100, so one period takes 100 frames.
TonePlayer::TonePlayer(const std::string& sink, double frequency, double amplitude)
    : m_step(2 * std::numbers::pi * frequency / kToneRate)
    , m_amplitude(amplitude) {
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop || pa_threaded_mainloop_start(m_loop) < 0) {
        return;
    }
    // The loop thread is already running, so the lock has to be held from here. The waits below
    // release it while they sleep, which lets the callbacks run.
    pa_threaded_mainloop_lock(m_loop);
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "capture-test-tone");
    pa_context_set_state_callback(m_context, &TonePlayer::onContextState, this);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        // The state is tested again after each wake-up, because a signal only says that something
        // changed. A failed or terminated context ends the loop too.
        while (pa_context_get_state(m_context) != PA_CONTEXT_READY &&
               PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context))) {
            pa_threaded_mainloop_wait(m_loop);
        }
    }
    if (pa_context_get_state(m_context) == PA_CONTEXT_READY) {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kToneRate, kToneChannels};
        m_stream = pa_stream_new(m_context, "tone", &spec, nullptr);
        pa_stream_set_state_callback(m_stream, &TonePlayer::onStreamState, this);
        pa_stream_set_write_callback(m_stream, &TonePlayer::onWrite, this);
        // Enough queued on the server that a busy test process (sanitizers, a loaded machine)
        // never lets the tone run dry.
        pa_buffer_attr attributes;
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        // 100 ms is 4800 frames of 8 bytes, 38400 bytes. The fields set to -1 leave the choice to
        // the server.
        attributes.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(100000, &spec));
        attributes.prebuf = static_cast<std::uint32_t>(-1);
        attributes.minreq = static_cast<std::uint32_t>(-1);
        attributes.fragsize = static_cast<std::uint32_t>(-1);
        const auto flags =
            static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
        if (pa_stream_connect_playback(m_stream, sink.c_str(), &attributes, flags, nullptr,
                                       nullptr) >= 0) {
            while (pa_stream_get_state(m_stream) == PA_STREAM_CREATING) {
                pa_threaded_mainloop_wait(m_loop);
            }
            m_playing = pa_stream_get_state(m_stream) == PA_STREAM_READY;
        }
    }
    pa_threaded_mainloop_unlock(m_loop);
}

TonePlayer::~TonePlayer() {
    if (!m_loop) {
        return;
    }
    pa_threaded_mainloop_lock(m_loop);
    if (m_stream) {
        // Callbacks are cleared before disconnecting, so no state change or write request reaches
        // an object being destroyed.
        pa_stream_set_write_callback(m_stream, nullptr, nullptr);
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
    }
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
    }
    pa_threaded_mainloop_unlock(m_loop);
    // Stopping joins the loop thread, which may need the lock to finish, so the lock is released
    // first.
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

void TonePlayer::onContextState(pa_context*, void* userdata) {
    pa_threaded_mainloop_signal(static_cast<TonePlayer*>(userdata)->m_loop, 0);
}

void TonePlayer::onStreamState(pa_stream*, void* userdata) {
    pa_threaded_mainloop_signal(static_cast<TonePlayer*>(userdata)->m_loop, 0);
}

void TonePlayer::onWrite(pa_stream* stream, size_t bytes, void* userdata) {
    auto* self = static_cast<TonePlayer*>(userdata);
    const std::size_t frames = bytes / (sizeof(float) * kToneChannels);
    std::vector<float> samples(frames * kToneChannels);
    for (std::size_t f = 0; f < frames; ++f) {
        const auto value = static_cast<float>(self->m_amplitude * std::sin(self->m_phase));
        // Wrapping at 2π keeps the phase small over a long run. It carries over between calls, so
        // consecutive blocks join without a click.
        self->m_phase = std::fmod(self->m_phase + self->m_step, 2 * std::numbers::pi);
        for (std::size_t c = 0; c < kToneChannels; ++c) {
            samples[f * kToneChannels + c] = value;
        }
    }
    // Without a free callback PulseAudio copies the data, so the local vector may go away on
    // return.
    pa_stream_write(stream, samples.data(), samples.size() * sizeof(float), nullptr, 0,
                    PA_SEEK_RELATIVE);
}

} // namespace hosttest
