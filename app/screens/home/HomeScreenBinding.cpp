/*
 * Connects the workspace engine to the screen in both directions. Requests from the screen, the
 * session panel and the floating bar become engine calls, with the asynchronous ones run detached;
 * engine signals and container cells come back through the present methods, which copy the current
 * state into the widgets. The present methods can be called at any time and in any number, so they
 * compare with what was handed over before wherever repeating the work would be costly or would
 * reset something. The binding is a child of the screen and disposes the engine when it goes.
 */
#include "app/screens/home/HomeScreenBinding.h"

#include "app/core/CaptionSessionJournal.h"
#include "app/core/DetachedTask.h"
#include "app/core/LanguageSupport.h"
#include "app/core/realtime/RealtimeProtocol.h"
#include "app/gen_l10n/AppLocalizations.h"
#include "app/providers/AudioCaptureProviders.h"
#include "app/providers/AudioSourceProviders.h"
#include "app/providers/AuthProviders.h"
#include "app/providers/HistoryProviders.h"
#include "app/providers/TerminologyProviders.h"
#include "app/providers/VersionProviders.h"
#include "app/screens/home/HomeScreen.h"
#include "app/screens/home/UpdateDialogSchedule.h"
#include "app/screens/home/WorkspaceSection.h"
#include "app/screens/home/floating/FloatingCaptionBar.h"
#include "app/screens/home/floating/FloatingNotice.h"
#include "app/screens/home/live/LiveCaptionReader.h"
#include "app/screens/home/live/LiveSessionState.h"
#include "app/screens/home/live/LiveTranscriptionView.h"
#include "app/screens/home/session/SessionConfigurationPanel.h"
#include "app/screens/home/session/SessionPanelState.h"
#include "app/widgets/VersionUpdateDialog.h"
#include "app/workspace/HomeScreenState.h"
#include "app/workspace/WorkspaceDialogs.h"
#include "app/workspace/WorkspaceEngineDependencies.h"
#include "toolkit/plugins/window_manager/WindowManager.h"
#include "toolkit/state/ProviderContainer.h"

#include <QEvent>
#include <QLoggingCategory>
#include <QTimer>

Q_LOGGING_CATEGORY(lcHomeScreenBinding, "orvanta.app.HomeScreenBinding")

namespace {

// Reloads the history list with the filter it shows.
QCoro::Task<void> bindingReloadHistory(std::shared_ptr<HistoryNotifier> history) {
    // A copy of the state, so the filter and both dates stay as they were on entry even if the
    // notifier's state changes during the reload.
    const HistoryState state = history->state();
    co_await history->setActiveFilter(state.activeFilter, state.customStartDate,
                                      state.customEndDate);
}

} // namespace

HomeScreenBinding* HomeScreenBinding::bind(HomeScreen* screen,
                                           toolkit::state::ProviderContainer& container) {
    return bind(screen, container,
                workspaceEngineDependencies(container, std::make_shared<WorkspaceDialogs>(screen)));
}

// Fills in only the dependencies the caller left empty, so a caller can supply its own version
// check or history reload. The defaults keep a bare pointer to the container, which therefore has
// to outlive the engine.
HomeScreenBinding* HomeScreenBinding::bind(HomeScreen* screen,
                                           toolkit::state::ProviderContainer& container,
                                           HomeScreenStateDependencies deps) {
    auto* containerPtr = &container;
    if (!deps.checkAppVersion) {
        // The check holds no reference to the version state: once its container drops it, a
        // late answer finds it gone and ends there, touching nothing the container owned.
        deps.checkAppVersion = [containerPtr] {
            return containerPtr->notifierPtr(appVersionProvider)->checkOnAppStart();
        };
    }
    if (!deps.reloadHistory) {
        deps.reloadHistory = [containerPtr] {
            return bindingReloadHistory(containerPtr->notifierPtr(historyNotifierProvider));
        };
    }
    // Read before deps is moved into the engine; the binding needs the window too, for the bar's
    // hide and drag.
    toolkit::WindowManager* window = deps.windowManager;
    return new HomeScreenBinding(screen, container, HomeScreenState::create(std::move(deps)),
                                 window);
}

// The signals are connected before the first presentState, so a change made while presenting isn't
// lost. The lambdas hold a bare engine pointer; their connections end with this object, which
// shares ownership of the engine.
HomeScreenBinding::HomeScreenBinding(HomeScreen* screen,
                                     toolkit::state::ProviderContainer& container,
                                     std::shared_ptr<HomeScreenState> engine,
                                     toolkit::WindowManager* window)
    : QObject(screen)
    , m_screen(screen)
    , m_container(container)
    , m_engine(std::move(engine))
    , m_window(window) {
    HomeScreenState* state = m_engine.get();
    connect(state, &HomeScreenState::changed, this, &HomeScreenBinding::presentState);
    connect(state, &HomeScreenState::captionsChanged, this, &HomeScreenBinding::presentCaptions);
    connect(state, &HomeScreenState::clockTicked, this, &HomeScreenBinding::presentClock);
    connect(state, &HomeScreenState::scrollToLatestRequested, this, [this] {
        // The view is looked up at each request, because the screen's live page can be replaced or
        // be of another class.
        if (auto* view = m_screen ? m_screen->liveView() : nullptr) {
            view->reader()->scrollToBottom();
        }
    });
    connect(screen, &HomeScreen::startStopRequested, this, [state] {
        runDetached(state->onStartStopTranscription(), QStringLiteral("Start/stop"));
    });
    connect(screen, &HomeScreen::logoutRequested, this,
            [state] { runDetached(state->performLogout(), QStringLiteral("Sign-out")); });
    connectPanel();
    connectFloating();
    listenToCells();
    screen->installEventFilter(this);
    presentState();
}

HomeScreenBinding::~HomeScreenBinding() {
    // The engine may have been disposed already, so it is asked first and disposed once. Others
    // may still share it, which is why dropping the pointer alone wouldn't be enough.
    if (m_engine->mounted()) {
        m_engine->dispose();
    }
}

bool HomeScreenBinding::eventFilter(QObject* watched, QEvent* event) {
    // The engine's start-up work waits for the screen's first frame. The type is checked
    // first: while the screen is being destroyed it is no longer a HomeScreen to compare.
    if (event->type() == QEvent::Show && !m_firstFrameSeen && watched == m_screen) {
        m_firstFrameSeen = true;
        // A zero timer lets the show event finish and runs the work on a later turn of the event
        // loop. The engine can be disposed in between, hence the check inside. Later shows, such
        // as after restoring the window, don't start it again.
        QTimer::singleShot(0, this, [this] {
            if (m_engine->mounted()) {
                m_engine->afterFirstFrame();
            }
        });
    }
    return QObject::eventFilter(watched, event);
}

// Wires the panel of the live page present at construction. If that page isn't a
// LiveTranscriptionView there is no panel, and the engine is driven through the screen's shortcut
// and the floating bar alone.
void HomeScreenBinding::connectPanel() {
    LiveTranscriptionView* view = m_screen->liveView();
    if (!view) {
        return;
    }
    SessionConfigurationPanel* panel = view->panel();
    HomeScreenState* state = m_engine.get();
    connect(panel, &SessionConfigurationPanel::startStopRequested, this, [state] {
        runDetached(state->onStartStopTranscription(), QStringLiteral("Start/stop"));
    });
    connect(panel, &SessionConfigurationPanel::retrySaveRequested, this, [state] {
        runDetached(state->retrySaveHistory(), QStringLiteral("History save retry"));
    });
    connect(panel, &SessionConfigurationPanel::floatingRequested, this, [state] {
        runDetached(state->toggleFloatingSubtitleWindow(), QStringLiteral("Floating captions"));
    });
    connect(panel, &SessionConfigurationPanel::managePresetsRequested, this,
            [this] { m_screen->onSidebarItemTapped(WorkspaceSection::terminology); });
    connect(panel, &SessionConfigurationPanel::audioSourceChosen, this,
            &HomeScreenBinding::chooseAudioSource);
    connect(panel, &SessionConfigurationPanel::sourceLanguageChosen, this,
            &HomeScreenBinding::chooseSourceLanguage);
    connect(panel, &SessionConfigurationPanel::targetLanguageChosen, this,
            &HomeScreenBinding::chooseTargetLanguage);
    // Language names come from the table in effect, so a new language needs them anew.
    connect(panel, &SessionConfigurationPanel::languageChanged, this,
            &HomeScreenBinding::presentPanel);
    // A null variant means that no preset is chosen and is stored as an empty optional, which
    // differs from a preset whose id is an empty string.
    connect(panel, &SessionConfigurationPanel::presetChosen, this, [this](const QVariant& id) {
        m_container.set(selectedTerminologyPresetProvider,
                        id.isNull() ? std::nullopt : std::optional<QString>(id.toString()));
    });
}

// Creates the floating bar with the font size and original-text choice stored in the engine and
// hands it to the screen, which owns it from then on.
void HomeScreenBinding::connectFloating() {
    HomeScreenState* state = m_engine.get();
    auto* bar = new FloatingCaptionBar(state->floatingFontSize, state->floatingShowOriginal);
    m_floatingBar = bar;
    m_screen->setFloatingPage(bar);
    // The bar's choices outlive it: the next session's bar starts from them.
    connect(bar, &FloatingCaptionBar::fontSizeChanged, this,
            [state](double size) { state->floatingFontSize = size; });
    connect(bar, &FloatingCaptionBar::showOriginalChanged, this,
            [state](bool shown) { state->floatingShowOriginal = shown; });
    connect(bar, &FloatingCaptionBar::startStopRequested, this, [state] {
        runDetached(state->onStartStopTranscription(), QStringLiteral("Start/stop"));
    });
    connect(bar, &FloatingCaptionBar::returnRequested, this, [state] {
        runDetached(state->toggleFloatingSubtitleWindow(), QStringLiteral("Floating captions"));
    });
    // Hiding only minimises the window: capture goes on.
    connect(bar, &FloatingCaptionBar::hideRequested, this, [this] {
        // The window manager is optional; without one, hiding and dragging do nothing.
        if (m_window) {
            m_window->minimize();
        }
    });
    connect(bar, &FloatingCaptionBar::dragRequested, this, [this] {
        if (m_window) {
            m_window->startDragging();
        }
    });
    connect(bar, &FloatingCaptionBar::compactRequested, this,
            [state] { state->setFloatingReadingMode(false); });
    connect(bar, &FloatingCaptionBar::expandRequested, this,
            [state] { state->setFloatingReadingMode(true); });
    connect(bar, &FloatingCaptionBar::ensureReadingHeight, this,
            [state](double height) { state->requestFloatingHeight(height); });
    connect(bar, &FloatingCaptionBar::readingHeightChanged, this,
            [state](double height) { state->reportFloatingReadingHeight(height); });
}

void HomeScreenBinding::listenToCells() {
    // These cells feed only the panel, so a change repaints that and leaves the captions alone.
    // The subscriptions are kept in m_cells, and so last as long as the binding.
    auto repaint = [this](const auto&) { presentPanel(); };
    m_cells.push_back(m_container.listen(isRecordingProvider, repaint));
    m_cells.push_back(m_container.listen(audioCaptureStopPendingProvider, repaint));
    m_cells.push_back(m_container.listen(allAudioSourcesProvider, repaint));
    m_cells.push_back(m_container.listen(selectedUiAudioSourceProvider, repaint));
    m_cells.push_back(m_container.listen(selectedInputDeviceIdProvider, repaint));
    m_cells.push_back(m_container.listen(selectedTerminologyPresetProvider, repaint));
    listenToVersions();
    listenToPresets();
}

void HomeScreenBinding::listenToVersions() {
    // A failure to listen is logged and swallowed, so the rest of the workspace still gets bound.
    try {
        m_cells.push_back(
            m_container.listen(appVersionProvider, [this](const VersionCheckState& previous,
                                                          const VersionCheckState& next) {
                offerUpdate(previous, next);
            }));
    } catch (const std::exception& error) {
        // Without the host there is no version check to answer.
        qCWarning(lcHomeScreenBinding) << "no version check:" << error.what();
    }
}

void HomeScreenBinding::offerUpdate(const VersionCheckState& previous,
                                    const VersionCheckState& next) {
    // Only a check that has just answered an update opens the dialog (a mandatory one at once,
    // else later): the state keeps its last answer while a later check runs and after it
    // fails, and that answer was offered when it came.
    const auto offers = [](const VersionCheckState& state) {
        return state.status == VersionCheckStatus::success && state.response &&
               state.response->needsUpdate;
    };
    // Going from success to success with an equal response is ignored, and with a different one it
    // opens a dialog. Going from a running check to success opens one even if the response equals
    // an earlier one, because the previous state wasn't an answer then.
    if (!offers(next) || (offers(previous) && previous.response == next.response) || !m_screen) {
        return;
    }
    // Copied, because the dialog may open long after this notification, when the state has moved
    // on.
    const VersionCheckResponse response = *next.response;
    auto* container = &m_container;
    QPointer<HomeScreen> screen = m_screen;
    m_screen->updateDialogs()->request(
        [screen, container, response]() -> QObject* {
            if (!screen) {
                return nullptr;
            }
            // This object stands for the open dialog: it is returned to the schedule and deleted
            // once the dialog's coroutine finishes. As a child of the screen it also goes when the
            // screen does.
            auto* open = new QObject(screen);
            // The lambda captures nothing and takes its values as parameters, since a coroutine
            // copies parameters into its frame but not captures, and the lambda object is gone
            // once this statement ends.
            runDetached(
                [](QPointer<HomeScreen> context, toolkit::state::ProviderContainer* cells,
                   VersionCheckResponse shown, QPointer<QObject> done) -> QCoro::Task<void> {
                    if (context) {
                        co_await VersionUpdateDialog::show(context, *cells, std::move(shown));
                    }
                    if (done) {
                        // Deleted later rather than at once, so the pointer is still valid for the
                        // return below even if the coroutine finishes without waiting.
                        done->deleteLater();
                    }
                }(screen, container, response, open),
                QStringLiteral("Update dialog"));
            return open;
        },
        response.mustUpdate);
}

// Presets belong to a user, so the listening is tied to the user id read here. One subscription is
// held at a time: a second call replaces it, and without a user it is cleared.
void HomeScreenBinding::listenToPresets() {
    const auto userId = m_container.notifier(authStateNotifierProvider).userId();
    if (!userId) {
        m_presets = {};
        return;
    }
    m_presets = m_container.listen(
        terminologyPresetsProvider(*userId),
        [this](const toolkit::state::AsyncValue<QList<TerminologyPreset>>&) { presentPanel(); });
    presentPanel();
}

// The full refresh. The captions come last because presentFloatingBar, which they end in, skips
// its work unless floating mode is on.
void HomeScreenBinding::presentState() {
    if (!m_screen) {
        return;
    }
    const HomeScreenState& state = *m_engine;
    m_screen->setFloatingMode(state.floatingMode());
    presentPanel();
    presentCaptions();
}

void HomeScreenBinding::presentClock() {
    if (!m_screen) {
        return;
    }
    LiveTranscriptionView* view = m_screen->liveView();
    // While a session is live, a tick changes only the elapsed time, so the rows aren't presented
    // again every time. If the reader doesn't yet show a live session, the whole state is handed
    // over instead.
    if (view && view->reader()->session().live()) {
        view->reader()->setElapsedSeconds(m_engine->elapsedSeconds());
    } else {
        presentCaptions();
    }
}

void HomeScreenBinding::presentCaptions() {
    if (!m_screen) {
        return;
    }
    HomeScreenState& state = *m_engine;
    const bool recording = m_container.read(isRecordingProvider);
    if (LiveTranscriptionView* view = m_screen->liveView()) {
        LiveSessionState live;
        live.busy = state.busy();
        live.starting = state.starting();
        live.realtimeActive = state.realtimeActive();
        live.recording = recording;
        live.elapsedSeconds = state.elapsedSeconds();
        live.tailComplete = state.tailComplete();
        live.outcome = state.outcome();
        live.historySaveFailed = state.historySaveFailed();
        // Without a journal there is no session key and no write error to report, so both fields
        // keep their defaults.
        if (const auto journal = state.journal()) {
            live.journalWriteError = bool(journal->writeError());
            live.sessionKey = journal->sessionKey();
        }
        live.historySaving = state.historySaveRunning();
        if (const auto& started = state.startedStatus()) {
            live.terminologyApplied = RealtimeProtocol::terminologyApplied(*started);
        }
        // A pointer to the engine's reducer, not a copy of the captions.
        live.reducer = &state.captionReducer();
        // Every new session follows the newest caption again.
        if (live.live() && !view->reader()->session().live()) {
            view->reader()->resumeFollowing();
        }
        // Presents the rows too: once per batch is enough.
        view->reader()->setSession(live);
        // The reader decides when it follows; the engine keeps its choice with the session.
        state.followLatest = view->reader()->followLatest();
        // Read after setSession, which may have changed what the reader keeps frozen.
        handFrozenRows(view->reader()->frozenRows());
    }
    presentFloatingBar();
}

// Gives the engine its own copy of the rows the reader froze, or clears it when nothing is frozen.
// The copy and m_handedFrozen are set and reset together, since the second is what tells whether
// the first is still current.
void HomeScreenBinding::handFrozenRows(const std::optional<CaptionRowList>& frozen) {
    HomeScreenState& state = *m_engine;
    if (!frozen) {
        state.frozenRows.reset();
        m_handedFrozen.reset();
        return;
    }
    // Rows at the addresses of the list handed last, which keeps them alive, are its rows:
    // copied once when the reader froze them, not again with every batch.
    const auto same = [](const CaptionRowList& a, const CaptionRowList& b) {
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            // Addresses are compared, not contents, so the test costs one pointer comparison per
            // row however long the captions are. Three rows at the same three addresses count as
            // the same list; a single row at another address causes a new copy.
            if (&a[i] != &b[i]) {
                return false;
            }
        }
        return true;
    };
    if (state.frozenRows && m_handedFrozen && same(*m_handedFrozen, *frozen)) {
        return;
    }
    state.frozenRows = QList<CaptionRow>(frozen->begin(), frozen->end());
    m_handedFrozen = frozen;
}

void HomeScreenBinding::presentFloatingBar() {
    HomeScreenState& state = *m_engine;
    // Hidden behind the main window the bar would lay out every caption for nobody; entering
    // floating mode is a change of state, which presents it before it shows.
    if (!m_floatingBar || !state.floatingMode()) {
        return;
    }
    const auto journal = state.journal();
    // Having no journal counts as a session of its own with a fixed key, so going from idle to a
    // session, or from one session to the next, restarts the bar once, while repeated calls within
    // a session leave it alone.
    const QString session = journal ? journal->sessionKey() : QStringLiteral("floating-idle");
    if (session != m_floatingSession) {
        m_floatingSession = session;
        // Restarted with the choices stored in the engine, and before the rows are set, so the new
        // session's rows arrive in a fresh bar.
        m_floatingBar->restart(state.floatingFontSize, state.floatingShowOriginal);
    }
    m_floatingBar->setRows(state.captionReducer().visibleRows());
    // A stop still pending counts as running, so the bar doesn't show the session as ended before
    // capture has finished.
    m_floatingBar->setRunning(m_container.read(isRecordingProvider) || state.realtimeActive() ||
                              m_container.read(audioCaptureStopPendingProvider));
    m_floatingBar->setBusy(state.busy());
    m_floatingBar->setReturnBlocked(state.floatingTransition());
}

// Shows, replaces or removes the notice on the floating bar. The key of the notice now shown is
// remembered, and an empty key means that there is none; a real key can't be empty because it
// contains the separator.
void HomeScreenBinding::presentFloatingNotice(const SessionPanelState& panel) {
    if (!m_floatingBar) {
        return;
    }
    const bool restoreFailed = m_engine->floatingRestoreFailed();
    if (!FloatingNotice::due(panel, restoreFailed)) {
        // Clears the notice only if one was set, so repeated calls with nothing due leave the bar
        // alone.
        if (!m_floatingNoticeKey.isEmpty()) {
            m_floatingNoticeKey.clear();
            m_floatingBar->setNotice(nullptr, {});
        }
        return;
    }
    // Rebuilt when what it says changes, and when its retry turns usable or not.
    const QString identity = FloatingNotice::identity(panel, restoreFailed);
    // With identity "x", the key goes from "x|0" to "x|1" when the panel turns busy, so the notice
    // is rebuilt although its message is the same. The bar gets the identity without the busy
    // part.
    const QString key = identity + QLatin1Char('|') + QString::number(panel.busy);
    if (key == m_floatingNoticeKey) {
        return;
    }
    m_floatingNoticeKey = key;
    auto* notice = new FloatingNotice(panel, restoreFailed, m_floatingBar);
    HomeScreenState* state = m_engine.get();
    // Each rebuild makes a new notice, so its retry is connected anew here.
    connect(notice, &FloatingNotice::retrySaveRequested, this, [state] {
        runDetached(state->retrySaveHistory(), QStringLiteral("History save retry"));
    });
    m_floatingBar->setNotice(notice, identity);
}
