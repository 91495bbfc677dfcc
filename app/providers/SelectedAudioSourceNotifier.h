#pragma once

#include "app/models/AudioSourceEntry.h"
#include "toolkit/state/Ref.h"
#include "toolkit/state/StateNotifier.h"

#include <QList>

#include <optional>

// The audio source chosen for the next start. Whenever the list of sources changes the choice
// starts over from the default: system audio, else the first entry, else none.
class SelectedAudioSourceNotifier
    : public toolkit::state::StateNotifier<std::optional<AudioSourceEntry>> {
public:
    explicit SelectedAudioSourceNotifier(toolkit::state::Ref ref);

    // Chooses `entry`; an entry that is not offered is ignored.
    void select(const AudioSourceEntry& entry);
    // Back to the default choice.
    void reset();

    static std::optional<AudioSourceEntry> defaultChoice(const QList<AudioSourceEntry>& sources);

private:
    QList<AudioSourceEntry> m_sources;
};
