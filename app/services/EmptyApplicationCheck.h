#pragma once

#include <QCoroTask>

#include <chrono>

namespace toolkit {
class BinaryMessenger;
}

// The lifecycle client's answer when no workspace has a quit handler registered: it reports
// an idle activity to the host's update channel and answers whether the host acknowledged
// the saved history at the revision it returned. Throws the channel's errors and
// TimeoutError after `callTimeout` for either call.
class EmptyApplicationCheck {
public:
    static inline const QString kUpdateChannelName =
        QStringLiteral("com.orvanta.app/desktop_update");
    static constexpr std::chrono::milliseconds kCallTimeout{10'000};

    static QCoro::Task<bool> confirm(toolkit::BinaryMessenger& messenger,
                                     std::chrono::milliseconds callTimeout = kCallTimeout);
};
