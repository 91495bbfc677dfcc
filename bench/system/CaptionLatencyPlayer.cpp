// caption_latency_player FILE RATE [QUEUE_MS]
//
// Plays FILE (raw signed 16-bit little-endian mono samples at RATE Hz) into the default sink
// of the sound server, keeping QUEUE_MS (default 30) queued there as a low-latency player does,
// or more as a media player does, and prints, on CLOCK_MONOTONIC in seconds, when its first sample
// was played ("start S") and when the last one had been ("end S"). The caption latency benchmark
// adds a word's offset in the file to the start to know when the word was heard.
//
// The start is estimated after every write as "now + what is still queued - what was written":
// the median of those estimates is robust against a write that was scheduled late.

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: caption_latency_player FILE RATE [QUEUE_MS]\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file),
                                  std::istreambuf_iterator<char>()};
    const long rate = std::strtol(argv[2], nullptr, 10);
    const long queueMs = argc == 4 ? std::strtol(argv[3], nullptr, 10) : 30;
    if (!file.good() && !file.eof()) {
        std::fprintf(stderr, "caption_latency_player: cannot read %s\n", argv[1]);
        return 1;
    }
    if (rate < 8000 || rate > 192000 || queueMs < 5 || queueMs > 4000 || bytes.empty()) {
        std::fprintf(stderr, "caption_latency_player: no audio, or a wrong rate or queue\n");
        return 2;
    }

    const pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<std::uint32_t>(rate), 1};
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength =
        static_cast<std::uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(queueMs) * 1000, &spec));
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "caption-latency-bench", PA_STREAM_PLAYBACK, nullptr,
                                      "spoken words", &spec, nullptr, &attributes, &error);
    if (!stream) {
        std::fprintf(stderr, "caption_latency_player: %s\n", pa_strerror(error));
        return 1;
    }

    const std::size_t chunk = pa_usec_to_bytes(10000, &spec);
    std::vector<double> starts;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const std::size_t size = std::min(chunk, bytes.size() - written);
        if (pa_simple_write(stream, bytes.data() + written, size, &error) < 0) {
            std::fprintf(stderr, "caption_latency_player: %s\n", pa_strerror(error));
            pa_simple_free(stream);
            return 1;
        }
        written += size;
        const pa_usec_t queued = pa_simple_get_latency(stream, &error);
        const double writtenSeconds = static_cast<double>(pa_bytes_to_usec(written, &spec)) / 1e6;
        starts.push_back(monotonicSeconds() + static_cast<double>(queued) / 1e6 - writtenSeconds);
    }
    if (pa_simple_drain(stream, &error) < 0) {
        std::fprintf(stderr, "caption_latency_player: %s\n", pa_strerror(error));
    }
    const double end = monotonicSeconds();
    pa_simple_free(stream);

    std::nth_element(starts.begin(),
                     starts.begin() + static_cast<std::ptrdiff_t>(starts.size() / 2), starts.end());
    std::printf("start %.6f\nend %.6f\n", starts[starts.size() / 2], end);
    return 0;
}
