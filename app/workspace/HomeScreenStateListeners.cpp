#include "app/workspace/HomeScreenState.h"

#include "app/providers/AudioCaptureProviders.h"
#include "app/providers/CaptionSessionProviders.h"
#include "app/providers/WebSocketProviders.h"
#include "app/services/WebSocketService.h"
#include "toolkit/state/ProviderContainer.h"

// The cells that feed the engine for as long as the workspace is shown: capture state goes to
// the activity report, a dropped connection or a capture failure ends the session through the
// shared clean-up, and the settings screen's withdrawal revision withdraws it.
void HomeScreenState::installSessionListeners() {
    m_cellListeners.push_back(m_container->listen(isRecordingProvider, [this](const bool&) {
        (void)toolkit::SharedFuture<void>::fromTask(syncUpdateActivity());
    }));
    m_cellListeners.push_back(
        m_container->listen(audioCaptureStopPendingProvider, [this](const bool&) {
            (void)toolkit::SharedFuture<void>::fromTask(syncUpdateActivity());
        }));
    m_cellListeners.push_back(
        m_container->listen(realtimeWithdrawalRevisionProvider, [this](const int&) {
            const QString reason = m_container->read(realtimeShutdownReasonProvider);
            auto withdrawal =
                toolkit::SharedFuture<void>::fromTask(withdrawRealtimeProcessing(reason));
            m_container->set(realtimeShutdownCompletionProvider, withdrawal);
        }));
    m_cellListeners.push_back(
        m_container->listen(webSocketStatusNotifierProvider,
                            [this](const WebSocketStatus& status) { onConnectionStatus(status); }));
    m_cellListeners.push_back(m_container->listen(
        audioCaptureFailureProvider,
        [this](const auto&, const std::optional<TranscriptionStartFailure>& failure) {
            onCaptureFailure(failure);
        }));
}

void HomeScreenState::onConnectionStatus(WebSocketStatus status) {
    if (status == WebSocketStatus::connected) {
        return;
    }
    // Judged once the code that changed the status has run on: a withdrawal or an end that
    // drops the connection itself has registered its end by then and is not a lost connection.
    std::weak_ptr<HomeScreenState> weak = weak_from_this();
    QMetaObject::invokeMethod(
        this,
        [weak] {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            const bool ending =
                self->m_sessionEnding.isValid() && !self->m_sessionEnding.isFinished();
            if (!self->m_realtimeActive || ending || !self->m_mounted ||
                self->ownedSocket->status() == WebSocketStatus::connected) {
                return;
            }
            (void)self->handleStartFailure(
                self->ownedSocket->lastFailure().value_or(TranscriptionStartFailure(
                    TranscriptionStartStage::connection, QStringLiteral("CONNECTION_CLOSED"))));
        },
        Qt::QueuedConnection);
}

void HomeScreenState::onCaptureFailure(const std::optional<TranscriptionStartFailure>& failure) {
    if (!failure) {
        static const QStringList stopCodes{QStringLiteral("STOP_FAILED"),
                                           QStringLiteral("STOP_PENDING"),
                                           QStringLiteral("STOP_TIMEOUT")};
        if (!m_container->read(audioCaptureStopPendingProvider) && m_startFailure &&
            stopCodes.contains(m_startFailure->code())) {
            m_startFailure.reset();
            notify();
        }
        return;
    }
    if (m_starting || m_realtimeActive || m_container->read(isRecordingProvider) ||
        m_container->read(audioCaptureStopPendingProvider)) {
        (void)handleStartFailure(*failure);
    }
}
