#pragma once

#include <pulse/pulseaudio.h>

#include <string>

namespace hosttest {

// Plays a sine tone into one sink of the sound server for as long as it lives, with a
// connection of its own. The stream is pinned to its sink (PA_STREAM_DONT_MOVE): a change
// of the default sink moves every other playing stream along, and would carry the tone to
// the new default with it.
class TonePlayer {
public:
    TonePlayer(const std::string& sink, double frequency, double amplitude);
    ~TonePlayer();
    TonePlayer(const TonePlayer&) = delete;
    TonePlayer& operator=(const TonePlayer&) = delete;

    // True once the server plays the tone.
    bool playing() const { return m_playing; }

private:
    static void onContextState(pa_context* context, void* userdata);
    static void onStreamState(pa_stream* stream, void* userdata);
    static void onWrite(pa_stream* stream, size_t bytes, void* userdata);

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    double m_phase = 0;
    double m_step = 0;
    double m_amplitude = 0;
    bool m_playing = false;
};

} // namespace hosttest
