#pragma once

#include "app/models/AuthStatus.h"
#include "toolkit/state/Subscription.h"

#include <QLocale>
#include <QWidget>

#include <memory>
#include <optional>

class LocalizationScope;
class QtStandardTranslations;
class ThemeService;

namespace toolkit::state {
class ProviderContainer;
}

// The application root. It keeps the run's long-lived services alive by watching their
// cells (the lifecycle client, the locale, the sign-in state), follows the locale (the text
// table of every view below it, and Qt's own translations of its standard dialogs and
// buttons) and the desktop brightness, and
// watches exactly one of the deletion-notice cells: the registration while signed in, the
// notice handling otherwise.
// Its tree: SessionActivityObserver > DirectLaunchObserver > AuthGate.
class MyApp : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Orvanta");

    explicit MyApp(toolkit::state::ProviderContainer& container, QWidget* parent = nullptr);
    ~MyApp() override;

    // Whether the deletion-notice registration (rather than the notice handling) is watched.
    bool watchesDeletionNoticeRegistration() const { return m_watchingRegistration == true; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyLocale(const QLocale& locale);
    void watchDeletionNotices(AuthStatus status);

    toolkit::state::ProviderContainer& m_container;
    std::unique_ptr<QtStandardTranslations> m_qtTranslations;
    LocalizationScope* m_localization = nullptr;
    ThemeService* m_theme = nullptr;
    toolkit::state::Subscription m_lifecycle;
    toolkit::state::Subscription m_locale;
    toolkit::state::Subscription m_authStatus;
    toolkit::state::Subscription m_deletionNotices;
    std::optional<bool> m_watchingRegistration;
};
