/*
 * Turns messages from the realtime connection into caption updates, notices, failure handling or a
 * session stop. onRealtimeMessage drops messages without a type or payload, and
 * handleWebSocketMessage picks the path by type. Captions pass through the journal; those it
 * accepts are counted and share a repaint driven by a single-shot timer. A second timer calls the
 * releaseFreeMemory hook once a large batch has settled.
 */
#include "app/workspace/HomeScreenState.h"

#include "app/core/CaptionSessionJournal.h"
#include "app/core/realtime/RealtimeMessage.h"
#include "app/core/realtime/RealtimeProtocol.h"
#include "app/gen_l10n/L10n.h"
#include "app/providers/AudioCaptureProviders.h"
#include "app/providers/AuthProviders.h"
#include "app/workspace/WorkspacePrompts.h"
#include "toolkit/core/Errors.h"
#include "toolkit/state/ProviderContainer.h"

#include <utility>

void HomeScreenState::onRealtimeMessage(const RealtimeMessage& message) {
    const nlohmann::json* data = message.data();
    const QString type = message.type();
    if (!m_mounted || type.isEmpty() || !data) {
        return;
    }
    handleWebSocketMessage(type, *data);
}

QString HomeScreenState::pickText(const QString& english, const QString& chinese) const {
    const QPointer<QWidget> context = m_deps.prompts ? m_deps.prompts->dialogContext() : nullptr;
    return L10n::pickFor(context, english, chinese);
}

void HomeScreenState::handleWebSocketMessage(const QString& type, const nlohmann::json& data) {
    if (type == QLatin1String("warning")) {
        // The type is tested before the value is read, because get<bool> throws on anything but a
        // JSON boolean; a value of 1 is therefore ignored rather than taken as true.
        const auto skipped = data.find("segment_skipped");
        if (skipped != data.end() && skipped->is_boolean() && skipped->get<bool>() && m_mounted &&
            m_deps.prompts) {
            m_deps.prompts->showNotice(
                pickText(QStringLiteral("A segment was blocked by the content policy and skipped."),
                         QStringLiteral("一个片段未通过内容审核，已跳过。")));
        }
        return;
    }
    if (type == QLatin1String("error")) {
        // A backend error matters only during a press or an active session; at other times it is
        // dropped.
        if (m_busy || m_realtimeActive) {
            (void)handleStartFailure(TranscriptionStartFailure::fromBackend(data));
        }
        return;
    }
    if (type == QLatin1String("security_event")) {
        const auto event = data.find("event");
        if (event != data.end() && event->is_string()) {
            handleSecurityEvent(QString::fromStdString(event->get<std::string>()));
        }
        return;
    }
    if (type == QLatin1String("stt") || type == QLatin1String("translation")) {
        handleCaption(type, data);
    }
}

void HomeScreenState::handleSecurityEvent(const QString& event) {
    // Either flag is enough to ask for a stop. With both false, a replaced lease only shows its
    // notice, and an expired session shows its notice and signs out.
    const bool running = m_realtimeActive || m_container->read(isRecordingProvider);
    if (event == QLatin1String("realtime_lease_replaced")) {
        if (running) {
            (void)toolkit::SharedFuture<void>::fromTask(stopAudioRecording());
        }
        if (m_mounted && m_deps.prompts) {
            m_deps.prompts->showNotice(pickText(
                QStringLiteral("This live session is no longer valid and has stopped here. "
                               "Reconnect to continue."),
                QStringLiteral("当前实时会话已失效，本机已停止。请重新连接。")));
        }
    } else if (event == QLatin1String("session_expired")) {
        if (running) {
            (void)toolkit::SharedFuture<void>::fromTask(stopAudioRecording());
        }
        // Shown before the sign-out starts: the sign-out takes the workspace away.
        if (m_mounted && m_deps.prompts) {
            m_deps.prompts->showNotice(
                pickText(QStringLiteral("Your login session expired. Translation was stopped."),
                         QStringLiteral("登录会话已到期，翻译已停止")));
        }
        (void)toolkit::SharedFuture<bool>::fromTask(
            m_container->notifierPtr(authStateNotifierProvider)->logout());
    } else if (event == QLatin1String("processing_consent_withdrawn")) {
        (void)toolkit::SharedFuture<void>::fromTask(withdrawRealtimeProcessing());
    }
}

void HomeScreenState::handleCaption(const QString& type, const nlohmann::json& data) {
    // Captions that arrive before a journal exists or after it is frozen are dropped, so a closed
    // session no longer changes.
    if (!m_journal || m_journal->reducer().frozen()) {
        return;
    }
    std::optional<CaptionSegment> decoded;
    try {
        decoded = RealtimeProtocol::decode(type, data);
    } catch (const toolkit::FormatError&) {
        (void)handleStartFailure(TranscriptionStartFailure(
            TranscriptionStartStage::backend, QStringLiteral("SEGMENT_CONTRACT_INVALID")));
        return;
    }
    // The decoder can also answer with nothing without throwing; such a message is skipped and the
    // session goes on.
    if (!decoded) {
        return;
    }
    CaptionSegment segment = *decoded;
    const qint64 epoch = segment.epoch();
    // Epochs only move forward. With a high water of 3, a caption of epoch 4 first interrupts
    // epoch 3 and then raises the mark to 4. A partial of epoch 3 arriving after that is stored as
    // incomplete, while other statuses are kept. The first caption of a session sets the mark and
    // interrupts nothing.
    if (m_epochHighWater && *m_epochHighWater < epoch) {
        m_journal->interruptEpoch(*m_epochHighWater);
    }
    m_epochHighWater = std::max(m_epochHighWater.value_or(epoch), epoch);
    if (epoch < *m_epochHighWater && segment.status() == CaptionStatus::partial) {
        segment = segment.withStatus(CaptionStatus::incomplete);
    }
    if (m_journal->apply(segment)) {
        ++m_captionsSinceRepaint;
        scheduleUIUpdate();
    }
}

void HomeScreenState::scheduleUIUpdate() {
    // A running timer is left alone, so the repaint comes one delay after the first caption of a
    // batch. Restarting it here would let a steady stream of captions push the repaint back again
    // and again.
    if (m_repaintTimer && m_repaintTimer->isActive()) {
        return;
    }
    if (!m_repaintTimer) {
        m_repaintTimer = new QTimer(this);
        m_repaintTimer->setSingleShot(true);
        QObject::connect(m_repaintTimer, &QTimer::timeout, this, [this] {
            if (m_mounted) {
                processPendingUpdates();
            }
        });
    }
    m_repaintTimer->start(m_deps.repaintDelay);
}

void HomeScreenState::processPendingUpdates() {
    if (!m_mounted) {
        return;
    }
    // The exchange reads and clears the count in one step, so a burst is measured per repaint and
    // not over the whole session.
    if (std::exchange(m_captionsSinceRepaint, 0) >= kBurstCaptions) {
        settleBurst();
    }
    Q_EMIT captionsChanged();
    if (followLatest) {
        Q_EMIT scrollToLatestRequested();
    }
}

void HomeScreenState::settleBurst() {
    // Without the hook no timer is created, which is why the timeout handler can call it without a
    // test of its own.
    if (!m_deps.releaseFreeMemory) {
        return;
    }
    if (!m_burstSettleTimer) {
        m_burstSettleTimer = new QTimer(this);
        m_burstSettleTimer->setSingleShot(true);
        QObject::connect(m_burstSettleTimer, &QTimer::timeout, this,
                         [this] { m_deps.releaseFreeMemory(); });
    }
    // Restarted by each repaint of the burst: released once, after its last.
    m_burstSettleTimer->start(m_deps.burstSettleDelay);
}
