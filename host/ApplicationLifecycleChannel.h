#pragma once

#include "toolkit/channels/MethodChannel.h"

#include <QObject>

#include <chrono>
#include <functional>

namespace toolkit {
class BinaryMessenger;
}

namespace host {

// The host end of com.orvanta.app/application_lifecycle. The library's requestQuit is
// answered at once and then turned into a termination request; prepareToQuit asks the
// library whether it may quit, and only a boolean true within the time-out is a yes.
// Main thread only.
class ApplicationLifecycleChannel : public QObject {
    Q_OBJECT
public:
    static inline const QString kChannelName =
        QStringLiteral("com.orvanta.app/application_lifecycle");
    static constexpr std::chrono::milliseconds kPrepareToQuitTimeout{15'000};

    ApplicationLifecycleChannel(toolkit::BinaryMessenger& messenger,
                                std::function<void()> requestTermination,
                                std::chrono::milliseconds prepareTimeout = kPrepareToQuitTimeout,
                                QObject* parent = nullptr);
    ~ApplicationLifecycleChannel() override;

    // The quit hook: asks the library and calls `completion` exactly once, with true only
    // for a boolean true that came in time. A reply after the time-out is ignored.
    void prepareToQuit(std::function<void(bool)> completion);

private:
    toolkit::MethodChannel m_channel;
    std::function<void()> m_requestTermination;
    std::chrono::milliseconds m_prepareTimeout;
};

} // namespace host
