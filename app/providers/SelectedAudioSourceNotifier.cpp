#include "app/providers/SelectedAudioSourceNotifier.h"

#include "app/providers/AudioSourceProviders.h"

SelectedAudioSourceNotifier::SelectedAudioSourceNotifier(toolkit::state::Ref ref)
    : StateNotifier(std::nullopt) {
    m_sources = ref.read(allAudioSourcesProvider);
    setState(defaultChoice(m_sources));
    ref.listen(allAudioSourcesProvider, [this](const QList<AudioSourceEntry>& sources) {
        m_sources = sources;
        setState(keptChoice(state(), sources));
    });
}

void SelectedAudioSourceNotifier::select(const AudioSourceEntry& entry) {
    if (m_sources.contains(entry)) {
        setState(entry);
    }
}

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

std::optional<AudioSourceEntry>
SelectedAudioSourceNotifier::keptChoice(const std::optional<AudioSourceEntry>& chosen,
                                        const QList<AudioSourceEntry>& sources) {
    if (chosen) {
        for (const AudioSourceEntry& entry : sources) {
            if (entry.index == chosen->index) {
                return entry;
            }
        }
    }
    return defaultChoice(sources);
}
