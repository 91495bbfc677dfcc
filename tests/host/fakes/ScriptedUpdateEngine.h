#pragma once

#include "host/UpdateEngine.h"
#include "host/UpdateEngineDelegate.h"

#include <QStringList>

namespace hosttest {

// An update engine whose steps the test plays: it records what it was told and hands the
// test its delegate so the test can report the cycle's steps as the engine would.
class ScriptedUpdateEngine final : public host::UpdateEngine {
public:
    struct Script {
        bool starts = true;
        // What stopPendingInstallation answers, and how often it was asked.
        bool installerStops = true;
        int installerStopRequests = 0;
        int made = 0;
        int checks = 0;
        QStringList settings;
        host::UpdateEngineDelegate* delegate = nullptr;
    };

    ScriptedUpdateEngine(Script& script, host::UpdateEngineDelegate& delegate)
        : m_script(script) {
        ++m_script.made;
        m_script.delegate = &delegate;
    }

    void setAutomaticallyChecksForUpdates(bool on) override { note("checks", on); }
    void setAutomaticallyDownloadsUpdates(bool on) override { note("downloads", on); }
    void setSendsSystemProfile(bool on) override { note("profile", on); }
    bool start() override { return m_script.starts; }
    void checkForUpdatesUserInitiated() override { ++m_script.checks; }
    bool stopPendingInstallation() override {
        ++m_script.installerStopRequests;
        return m_script.installerStops;
    }

    static host::UpdateEngineFactory factory(Script& script) {
        return [&script](host::UpdateEngineDelegate& delegate) {
            return std::make_unique<ScriptedUpdateEngine>(script, delegate);
        };
    }

private:
    void note(const char* what, bool on) {
        m_script.settings.append(QString::fromLatin1(what) +
                                 (on ? QStringLiteral("=on") : QStringLiteral("=off")));
    }
    Script& m_script;
};

} // namespace hosttest
