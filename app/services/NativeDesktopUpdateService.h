#pragma once

#include "app/models/NativeDesktopUpdateCapabilities.h"
#include "app/models/NativeDesktopUpdateStatus.h"
#include "app/models/UpdateActivitySnapshot.h"
#include "toolkit/async/LifetimeGuard.h"
#include "toolkit/async/SerialChain.h"
#include "toolkit/async/SharedFuture.h"
#include "toolkit/channels/MethodCall.h"
#include "toolkit/channels/MethodChannel.h"

#include <QCborValue>
#include <QCoroTask>
#include <QObject>

#include <chrono>

namespace toolkit {
class BinaryMessenger;
}

// The library's client of the host updater on com.orvanta.app/desktop_update. Every call is
// bounded, every reply checked against its shape, and every failure becomes a
// NativeDesktopUpdateFailure with a code from a fixed set (other errors, such as the codec's,
// pass unchanged). Activity reports reach the host one at a time in call order; one
// user-initiated check runs at a time. UI thread only.
class NativeDesktopUpdateService : public QObject {
    Q_OBJECT

public:
    static inline const QString kChannelName = QStringLiteral("com.orvanta.app/desktop_update");
    // The host's capture diagnostics are read through this client too, with the same bound
    // and codes.
    static inline const QString kDiagnosticsChannelName =
        QStringLiteral("com.orvanta.app/capture_diagnostics");
    static constexpr std::chrono::milliseconds kCallTimeout{10'000};

    explicit NativeDesktopUpdateService(toolkit::BinaryMessenger& messenger,
                                        std::chrono::milliseconds callTimeout = kCallTimeout);
    ~NativeDesktopUpdateService() override;

    QCoro::Task<NativeDesktopUpdateCapabilities> getCapabilities();
    // Queued behind every earlier report; the host's revision (0 or more). A failed report
    // fails only its own future.
    toolkit::SharedFuture<qint64> reportActivity(UpdateActivitySnapshot snapshot);
    QCoro::Task<bool> historySaved(qint64 revision);
    // Fails "OPERATION_PENDING" while another check runs, and with the updater's own failure
    // (or "ENGINE_NOT_READY") when it is not ready to check.
    QCoro::Task<void> checkMacUpdate();
    QCoro::Task<void> resumeMacInstall();
    // Another platform's action: always fails "INVALID_CHANNEL" here.
    QCoro::Task<void> checkWindowsUpdate();

    // Starts taking the host's updateStatus calls (once); they arrive as statusReceived, or
    // statusFailed for one of the wrong shape. Throws "CANCELLED" after dispose().
    void listenStatuses();

    // Every later call fails "CANCELLED", and so does a reply that arrives afterwards.
    void dispose();
    bool isDisposed() const { return m_disposed; }

Q_SIGNALS:
    void statusReceived(const NativeDesktopUpdateStatus& status);
    void statusFailed(const QString& code);
    // The status stream ended (dispose).
    void statusesClosed();

private:
    // The one call path: bounded, its failures turned into codes. `channel` is a member.
    QCoro::Task<QCborValue> invoke(const toolkit::MethodChannel& channel, const QString& method,
                                   QCborValue arguments = QCborValue());
    QCoro::Task<qint64> sendReport(UpdateActivitySnapshot snapshot);
    QCoro::Task<QCborValue> handleHostCall(toolkit::MethodCall call);

    toolkit::MethodChannel m_channel;
    toolkit::MethodChannel m_diagnosticsChannel;
    std::chrono::milliseconds m_callTimeout;
    toolkit::SerialChain m_reportChain;
    bool m_disposed = false;
    bool m_checkInFlight = false;
    bool m_listening = false;
    toolkit::LifetimeGuard m_guard;
};
