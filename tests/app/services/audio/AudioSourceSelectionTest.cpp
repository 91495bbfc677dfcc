/*
 * Checks which audio sources are offered and which one counts as selected. The offered list puts
 * system audio ahead of the published input devices, and the selection notifier accepts only
 * entries from that list. The tests publish device lists through the container's cells and read
 * the selection back, so they also cover how a changed list resets it to the default.
 */
#include "app/providers/AudioSourceProviders.h"
#include "tests/app/services/audio/AudioRig.h"

using audiotest::AudioRig;

namespace {

// Differs from the standard microphone in index, name and default flag, so the two never compare
// equal.
AudioSourceEntry secondMicrophone() {
    AudioSourceEntry entry = AudioSourceEntry::microphone();
    entry.index = 1;
    entry.name = QStringLiteral("usbHeadset");
    entry.isDefault = false;
    return entry;
}

} // namespace

TEST(AudioSourceSelection, SystemAudioIsOfferedFirstAndChosenUntilTheUserChoosesAgain) {
    AudioRig rig;
    auto& cells = rig.container;
    EXPECT_EQ(cells.read(allAudioSourcesProvider),
              QList<AudioSourceEntry>{AudioSourceEntry::systemAudio()});
    EXPECT_EQ(cells.read(selectedUiAudioSourceProvider), AudioSourceEntry::systemAudio());

    rig.audio->listInputDevices();
    // The extra parentheses around the list keep its comma from splitting the macro's arguments.
    EXPECT_EQ(
        cells.read(allAudioSourcesProvider),
        (QList<AudioSourceEntry>{AudioSourceEntry::systemAudio(), AudioSourceEntry::microphone()}));
    EXPECT_EQ(cells.read(selectedInputDeviceIdProvider), 0);
    EXPECT_EQ(cells.read(selectedUiAudioSourceProvider), AudioSourceEntry::systemAudio());

    auto& choice = cells.notifier(selectedUiAudioSourceProvider);
    choice.select(AudioSourceEntry::microphone());
    EXPECT_EQ(cells.read(selectedUiAudioSourceProvider), AudioSourceEntry::microphone());
    EXPECT_FALSE(cells.read(selectedUiAudioSourceProvider)->isSystemAudio());

    // Only the standard microphone has been published here, so the call leaves the earlier choice
    // in place.
    choice.select(secondMicrophone());
    EXPECT_EQ(cells.read(selectedUiAudioSourceProvider), AudioSourceEntry::microphone())
        << "an entry that is not offered cannot be chosen";
}

// The choice starts over from the default whenever the list of sources changes, even when the
// chosen entry is still offered; a list published again unchanged keeps it.
TEST(AudioSourceSelection, AChangedListOfSourcesDropsTheChoice) {
    AudioRig rig;
    auto& cells = rig.container;
    cells.set(availableInputDevicesProvider,
              QList<AudioSourceEntry>{AudioSourceEntry::microphone(), secondMicrophone()});
    auto& choice = cells.notifier(selectedUiAudioSourceProvider);
    choice.select(secondMicrophone());

    // A new list object with equal entries: what counts is the content, not the act of publishing.
    cells.set(availableInputDevicesProvider,
              QList<AudioSourceEntry>{AudioSourceEntry::microphone(), secondMicrophone()});
    EXPECT_EQ(cells.read(selectedUiAudioSourceProvider), secondMicrophone());

    // Only the name changes, yet the entry no longer equals the chosen one and the list counts as
    // changed.
    AudioSourceEntry renamed = secondMicrophone();
    renamed.name = QStringLiteral("usbHeadsetRenamed");
    cells.set(availableInputDevicesProvider,
              QList<AudioSourceEntry>{AudioSourceEntry::microphone(), renamed});
    EXPECT_EQ(cells.read(selectedUiAudioSourceProvider), AudioSourceEntry::systemAudio());

    // The microphone published after the choice: back to system audio as well.
    choice.select(AudioSourceEntry::microphone());
    cells.set(availableInputDevicesProvider, QList<AudioSourceEntry>{renamed});
    EXPECT_EQ(cells.read(selectedUiAudioSourceProvider), AudioSourceEntry::systemAudio());
}

TEST(AudioSourceSelection, WithoutSystemAudioTheFirstEntryIsTheDefault) {
    // With nothing on offer there is no default at all, so callers have to handle an empty
    // optional.
    EXPECT_EQ(SelectedAudioSourceNotifier::defaultChoice({}), std::nullopt);
    EXPECT_EQ(SelectedAudioSourceNotifier::defaultChoice(
                  {secondMicrophone(), AudioSourceEntry::microphone()}),
              secondMicrophone());
    // System audio wins from second place too; list order decides only when it is absent.
    EXPECT_EQ(SelectedAudioSourceNotifier::defaultChoice(
                  {AudioSourceEntry::microphone(), AudioSourceEntry::systemAudio()}),
              AudioSourceEntry::systemAudio());
}
