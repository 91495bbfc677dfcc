#pragma once

#include "app/models/AudioSourceEntry.h"
#include "toolkit/state/Ref.h"
#include "toolkit/state/StateNotifier.h"

#include <QList>

#include <optional>

// The audio source chosen for the next start. A republished list keeps the choice while an
// entry with its index is still offered (taking that entry's new fields); otherwise the
// choice falls back to system audio, else to the first entry, else none.
class SelectedAudioSourceNotifier
    : public toolkit::state::StateNotifier<std::optional<AudioSourceEntry>> {
public:
    explicit SelectedAudioSourceNotifier(toolkit::state::Ref ref);

    // Chooses `entry`; an entry that is not offered is ignored.
    void select(const AudioSourceEntry& entry);

    static std::optional<AudioSourceEntry> defaultChoice(const QList<AudioSourceEntry>& sources);
    static std::optional<AudioSourceEntry> keptChoice(const std::optional<AudioSourceEntry>& chosen,
                                                      const QList<AudioSourceEntry>& sources);

private:
    QList<AudioSourceEntry> m_sources;
};
