#pragma once

#include "app/models/CaptureDiagnosticsSnapshot.h"
#include "toolkit/state/ProviderContainer.h"

#include <QCoroTask>
#include <QWidget>

#include <exception>

class ModalOverlay;
class QScrollArea;

// Read-only view of the running copy's identity, permission preflight, recovery advice and
// last capture failure. Every open starts a fresh read; Refresh starts another and only the
// newest one is shown. It asks for nothing and changes nothing.
class CaptureDiagnosticsDialog : public QWidget {
    Q_OBJECT
public:
    // Opens the dialog over `context`'s window; completes when it closes.
    static QCoro::Task<void> show(QWidget* context, toolkit::state::ProviderContainer& container);

    CaptureDiagnosticsDialog(ModalOverlay* route, toolkit::state::ProviderContainer& container);

    void refresh();

private:
    QString text(const char* en, const char* zh) const;
    QCoro::Task<void> read(quint64 generation);
    void showPending();
    void showFailure(std::exception_ptr failure);
    void showSnapshot(const CaptureDiagnosticsSnapshot& snapshot);
    QString preflightText(ScreenPreflight value) const;
    QString microphoneText(MicrophoneAuthorization value) const;
    QString actionText(CaptureRecoveryAction value) const;

    ModalOverlay* m_route;
    toolkit::state::ProviderContainer& m_container;
    QScrollArea* m_scroll = nullptr;
    quint64 m_generation = 0;
};
