#pragma once

#include "app/core/CaptionRowList.h"
#include "toolkit/state/Subscription.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class FloatingCaptionBar;
class HomeScreen;
class HomeScreenState;
struct HomeScreenStateDependencies;
struct SessionPanelState;
struct VersionCheckState;

namespace toolkit {
class WindowManager;
namespace state {
class ProviderContainer;
}
} // namespace toolkit

// Binds the workspace screen to its live session engine for the screen's life: the engine's
// state goes into the panel, the reader and the floating bar; the widgets' requests go to the
// engine's actions. Holds no session logic of its own. A child of the screen; disposes the
// engine when the screen goes away.
class HomeScreenBinding : public QObject {
    Q_OBJECT

public:
    // Creates the engine over the program's cells, with the screen's own dialogs.
    static HomeScreenBinding* bind(HomeScreen* screen,
                                   toolkit::state::ProviderContainer& container);
    // The same over the dependencies given (the prompts, clock and timeouts of a test).
    static HomeScreenBinding* bind(HomeScreen* screen, toolkit::state::ProviderContainer& container,
                                   HomeScreenStateDependencies deps);
    ~HomeScreenBinding() override;

    HomeScreenState* engine() const { return m_engine.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    HomeScreenBinding(HomeScreen* screen, toolkit::state::ProviderContainer& container,
                      std::shared_ptr<HomeScreenState> engine, toolkit::WindowManager* window);
    void connectPanel();
    void connectFloating();
    void listenToCells();
    void listenToVersions();
    void offerUpdate(const VersionCheckState& previous, const VersionCheckState& next);
    void listenToPresets();
    void presentState();
    void presentCaptions();
    void presentClock();
    void presentPanel();
    SessionPanelState panelState() const;
    void handFrozenRows(const std::optional<CaptionRowList>& frozen);
    void presentFloatingBar();
    void presentFloatingNotice(const SessionPanelState& panel);
    void chooseAudioSource(int index);
    void chooseSourceLanguage(const QString& code);
    void chooseTargetLanguage(const QString& code);

    QPointer<HomeScreen> m_screen;
    toolkit::state::ProviderContainer& m_container;
    std::shared_ptr<HomeScreenState> m_engine;
    // The main window, for the floating bar's minimise and drag; may be null.
    toolkit::WindowManager* m_window;
    QPointer<FloatingCaptionBar> m_floatingBar;
    // The session the floating bar shows (its journal's key, or "floating-idle"): a new one
    // gets a fresh bar state.
    QString m_floatingSession;
    // What the floating bar's notice was built from; empty while it has none.
    QString m_floatingNoticeKey;
    // The reader's frozen rows last copied into the engine: a batch while frozen copies none.
    std::optional<CaptionRowList> m_handedFrozen;
    bool m_firstFrameSeen = false;
    std::vector<toolkit::state::Subscription> m_cells;
    toolkit::state::Subscription m_presets;
};
