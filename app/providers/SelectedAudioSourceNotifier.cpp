/*
 * Keeps the offered sources beside the chosen one, so that select() and reset() work on the list
 * last delivered. A new list replaces both, even when it still contains the old choice.
 */
#include "app/providers/SelectedAudioSourceNotifier.h"

#include "app/providers/AudioSourceProviders.h"

SelectedAudioSourceNotifier::SelectedAudioSourceNotifier(toolkit::state::Ref ref)
    : StateNotifier(std::nullopt) {
    m_sources = ref.read(allAudioSourcesProvider);
    setState(defaultChoice(m_sources));
    ref.listen(allAudioSourcesProvider, [this](const QList<AudioSourceEntry>& sources) {
        m_sources = sources;
        setState(defaultChoice(sources));
    });
}

void SelectedAudioSourceNotifier::select(const AudioSourceEntry& entry) {
    if (m_sources.contains(entry)) {
        setState(entry);
    }
}

void SelectedAudioSourceNotifier::reset() {
    setState(defaultChoice(m_sources));
}

// Order matters only without system audio: microphone then system audio gives system audio, two
// microphones give the first.
std::optional<AudioSourceEntry>
SelectedAudioSourceNotifier::defaultChoice(const QList<AudioSourceEntry>& sources) {
    for (const AudioSourceEntry& entry : sources) {
        if (entry.isSystemAudio()) {
            return entry;
        }
    }
    if (sources.isEmpty()) {
        return std::nullopt;
    }
    return sources.first();
}
