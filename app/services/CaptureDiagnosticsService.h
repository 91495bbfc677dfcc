#pragma once

#include "app/models/CaptureDiagnosticsSnapshot.h"

#include <QCoroTask>

#include <chrono>
#include <memory>

namespace toolkit {
class BinaryMessenger;
}

// Reads the host's capture-diagnostics snapshot over com.orvanta.app/capture_diagnostics and
// validates it strictly. Every failure is a CaptureDiagnosticsFailure. UI thread only.
class CaptureDiagnosticsService {
public:
    static inline const QString kChannelName =
        QStringLiteral("com.orvanta.app/capture_diagnostics");
    static constexpr std::chrono::seconds kTimeout{10};

    explicit CaptureDiagnosticsService(toolkit::BinaryMessenger& messenger,
                                       std::chrono::milliseconds timeout = kTimeout);

    QCoro::Task<CaptureDiagnosticsSnapshot> getCaptureDiagnostics();
    // After this every read fails "CANCELLED", also one whose reply is still on its way.
    void dispose();

    // The snapshot a reply describes; throws CaptureDiagnosticsFailure
    // "INVALID_NATIVE_RESPONSE" for one that does not pass validation.
    static CaptureDiagnosticsSnapshot parseReply(const QCborValue& reply);

private:
    toolkit::BinaryMessenger& m_messenger;
    std::chrono::milliseconds m_timeout;
    std::shared_ptr<bool> m_disposed = std::make_shared<bool>(false);
};
