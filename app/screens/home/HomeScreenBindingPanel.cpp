/*
 * Gathers what the session panel shows from the engine and the container's cells, and writes the
 * user's audio source and language choices back. The languages live in the engine; the audio
 * source, input device and preset live in cells. presentPanel() rebuilds the whole snapshot and
 * hands the same one to the live view's panel and to the floating bar's notice, so the two agree.
 * Choosing either language clears the selected preset.
 */
#include "app/screens/home/HomeScreenBinding.h"

#include "app/core/LanguageSupport.h"
#include "app/gen_l10n/AppLocalizations.h"
#include "app/providers/AudioCaptureProviders.h"
#include "app/providers/AudioSourceProviders.h"
#include "app/providers/AuthProviders.h"
#include "app/providers/TerminologyProviders.h"
#include "app/screens/home/HomeScreen.h"
#include "app/screens/home/live/LiveTranscriptionView.h"
#include "app/screens/home/session/SessionConfigurationPanel.h"
#include "app/screens/home/session/SessionPanelState.h"
#include "app/workspace/HomeScreenState.h"
#include "toolkit/state/ProviderContainer.h"

// The session panel's side of the binding: what it shows and the settings it changes.

namespace {

std::vector<SessionPanelState::Language>
bindingLanguages(const QList<LanguageSupport::Option>& options) {
    std::vector<SessionPanelState::Language> languages;
    for (const auto& option : options) {
        languages.push_back(
            {option.value(QStringLiteral("code")), option.value(QStringLiteral("name"))});
    }
    return languages;
}

} // namespace

// `index` is the entry's own index, not its position in the list, so the sources are searched for
// it. An index that is no longer listed changes nothing.
void HomeScreenBinding::chooseAudioSource(int index) {
    const auto sources = m_container.read(allAudioSourcesProvider);
    for (const AudioSourceEntry& entry : sources) {
        if (entry.index == index) {
            m_container.notifier(selectedUiAudioSourceProvider).select(entry);
            // System audio leaves the input device id alone, so the last chosen device is still
            // selected when the user goes back to it.
            if (!entry.isSystemAudio()) {
                m_container.set(selectedInputDeviceIdProvider, std::optional<int>(entry.index));
            }
            return;
        }
    }
}

void HomeScreenBinding::chooseSourceLanguage(const QString& code) {
    m_engine->sourceLanguage = code;
    // A preset fits one direction: a new one starts without.
    m_container.set(selectedTerminologyPresetProvider, std::optional<QString>());
    // A target the new source does not offer gives way to its first offered one.
    const QStringList targets = LanguageSupport::instance().getAvailableTargetCodes(code);
    // Also fills a target that was never set. With a target of "en" and offered targets "zh" and
    // "ja", the target becomes "zh"; with none offered it is unset.
    if (!m_engine->targetLanguage || !targets.contains(*m_engine->targetLanguage)) {
        m_engine->targetLanguage =
            targets.isEmpty() ? std::nullopt : std::optional<QString>(targets.first());
    }
    presentPanel();
}

void HomeScreenBinding::chooseTargetLanguage(const QString& code) {
    m_engine->targetLanguage = code;
    m_container.set(selectedTerminologyPresetProvider, std::optional<QString>());
    listenToPresets();
}

// Does nothing once the screen is destroyed, as m_screen is then null. Without a live view the
// floating notice is still updated.
void HomeScreenBinding::presentPanel() {
    if (!m_screen) {
        return;
    }
    const SessionPanelState panel = panelState();
    if (LiveTranscriptionView* view = m_screen->liveView()) {
        view->panel()->present(panel);
    }
    presentFloatingNotice(panel);
}

SessionPanelState HomeScreenBinding::panelState() const {
    const HomeScreenState& state = *m_engine;
    const AppLocalizations* texts = AppLocalizations::of(m_screen);
    const LanguageSupport& languages = LanguageSupport::instance();
    SessionPanelState panel;
    panel.busy = state.busy();
    panel.starting = state.starting();
    panel.realtimeActive = state.realtimeActive();
    panel.recording = m_container.read(isRecordingProvider);
    panel.stopPending = m_container.read(audioCaptureStopPendingProvider);
    // An unset source counts as "auto", both for display and for matching presets below.
    panel.sourceLanguage = state.sourceLanguage.value_or(QStringLiteral("auto"));
    panel.targetLanguage = state.targetLanguage;
    panel.sourceOptions = bindingLanguages(languages.getSourceLanguageOptions(texts));
    // Takes the engine's optional source itself, not the "auto" put in its place above.
    panel.targetOptions =
        bindingLanguages(languages.getAvailableTargets(state.sourceLanguage, texts));
    panel.audioSources = m_container.read(allAudioSourcesProvider);
    panel.selectedSource = m_container.read(selectedUiAudioSourceProvider);
    panel.selectedInputDeviceId = m_container.read(selectedInputDeviceIdProvider);
    const auto userId = m_container.notifier(authStateNotifierProvider).userId();
    panel.signedIn = userId.has_value();
    // Presets are kept per user, so they are read only with a user id; signed out, the preset list
    // stays empty.
    if (userId) {
        const auto presets = m_container.read(terminologyPresetsProvider(*userId));
        if (presets.isLoading()) {
            panel.presetsState = SessionPanelState::Presets::loading;
        } else if (presets.hasError()) {
            panel.presetsState = SessionPanelState::Presets::failed;
        } else {
            const QString source = panel.sourceLanguage;
            // An unset target is matched as "en" here, though the panel still gets it as unset.
            // With neither language set, the presets listed are those matching "auto" to "en".
            const QString target = state.targetLanguage.value_or(QStringLiteral("en"));
            for (const TerminologyPreset& preset : presets.value()) {
                if (preset.matches(source, target)) {
                    panel.presets.push_back({preset.id, preset.name});
                }
            }
        }
    }
    // Copied without a check against the list above, so it can be set while the presets are still
    // loading.
    panel.selectedPreset = m_container.read(selectedTerminologyPresetProvider);
    panel.startFailure = state.startFailure();
    panel.attemptStartedAt = state.attemptStartedAt();
    panel.historySaveFailed = state.historySaveFailed();
    panel.floatingTransition = state.floatingTransition();
    return panel;
}
