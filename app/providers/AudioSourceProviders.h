#pragma once

#include "app/providers/AudioCaptureProviders.h"
#include "app/providers/SelectedAudioSourceNotifier.h"
#include "toolkit/state/Provider.h"

// System audio first, then every input device the capture client offers, in its order.
inline const toolkit::state::Provider<QList<AudioSourceEntry>> allAudioSourcesProvider(
    [](toolkit::state::Ref& ref) {
        QList<AudioSourceEntry> sources{AudioSourceEntry::systemAudio()};
        sources.append(ref.watch(availableInputDevicesProvider));
        return sources;
    },
    QStringLiteral("allAudioSourcesProvider"));

// The source shown as chosen; the session panel changes it through the notifier.
inline const toolkit::state::NotifierProvider<SelectedAudioSourceNotifier>
    selectedUiAudioSourceProvider(
        [](toolkit::state::Ref& ref) { return std::make_shared<SelectedAudioSourceNotifier>(ref); },
        QStringLiteral("selectedUiAudioSourceProvider"));
