#pragma once

#include "host/DirectUpdaterController.h"
#include "toolkit/channels/MethodChannel.h"

#include <QCborMap>
#include <QCoroTask>

#include <memory>

namespace toolkit {
class BinaryMessenger;
}

namespace host {

class NativeUpdateSafetyGate;

// The host end of com.orvanta.app/desktop_update: the library's update client asks for the
// updater's capabilities, starts checks and resumes installations through it, and reports
// its activity and saved history to the safety gate. Every status the updater enters goes
// back to the library as updateStatus. Arguments are checked by type: only a boolean is a
// flag and only an integer a revision. Main thread only.
class DesktopUpdateChannel {
public:
    static inline const QString kChannelName = QStringLiteral("com.orvanta.app/desktop_update");

    DesktopUpdateChannel(toolkit::BinaryMessenger& messenger, NativeUpdateSafetyGate& gate,
                         std::unique_ptr<DirectUpdaterController> updater);
    ~DesktopUpdateChannel();

    NativeUpdateSafetyGate& gate() { return m_gate; }
    DirectUpdaterController& updater() { return *m_updater; }

private:
    QCoro::Task<QCborValue> handle(toolkit::MethodCall call);
    QCborValue reportActivity(const QCborMap& arguments);
    QCborValue historySaved(const QCborMap& arguments);
    void sendStatus(const QCborMap& status);

    NativeUpdateSafetyGate& m_gate;
    std::unique_ptr<DirectUpdaterController> m_updater;
    toolkit::MethodChannel m_channel;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace host
