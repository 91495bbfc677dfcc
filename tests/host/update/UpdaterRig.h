#pragma once

#include "host/DirectUpdaterController.h"
#include "host/NativeUpdateSafetyGate.h"
#include "tests/host/fakes/ScriptedUpdateEngine.h"
#include "tests/host/update/UpdateTestSetup.h"

#include <gtest/gtest.h>

#include <QCborMap>
#include <QStringList>

#include <chrono>
#include <memory>

namespace hosttest {

// A controller over a passing copy, a wired gate and a scripted engine, with every status
// it sends and every termination it asks for recorded.
struct UpdaterRig {
    TrustSetup trust;
    host::NativeUpdateSafetyGate gate;
    bool captureStopped = true;
    ScriptedUpdateEngine::Script engine;
    std::vector<QCborMap> statuses;
    int terminations = 0;
    std::unique_ptr<host::DirectUpdaterController> controller;

    explicit UpdaterRig(std::chrono::milliseconds watchdog = std::chrono::seconds(30)) {
        gate.configureNativeCaptureProbe([this] { return captureStopped; });
        controller = std::make_unique<host::DirectUpdaterController>(
            gate, trust.checks(), ScriptedUpdateEngine::factory(engine), [this] { ++terminations; },
            watchdog);
        controller->setOnStatus([this](const QCborMap& status) { statuses.push_back(status); });
    }

    // The library reports an idle activity and has its saved history acknowledged.
    void makeGateReady() {
        const std::int64_t revision = gate.recordActivity(
            host::NativeUpdateSafetyGate::Activity{false, false, false, false, false});
        ASSERT_TRUE(gate.acknowledgeHistorySaved(revision));
    }
    void reportRecording() {
        gate.recordActivity(
            host::NativeUpdateSafetyGate::Activity{true, true, false, false, false});
    }

    QStringList stages() const {
        QStringList result;
        for (const QCborMap& status : statuses) {
            result.append(status.value(QStringLiteral("stage")).toString());
        }
        return result;
    }
    QCborValue lastFailure() const {
        return statuses.empty() ? QCborValue() : statuses.back().value(QStringLiteral("failure"));
    }
    host::UpdateEngineDelegate& delegate() { return *controller; }

    // Found, downloaded, extracted, about to install.
    void runCycleToInstall() {
        ASSERT_NO_THROW(controller->checkForUpdates(true));
        delegate().didFindValidUpdate();
        delegate().willDownloadUpdate();
        delegate().willExtractUpdate();
        delegate().didExtractUpdate();
        delegate().willInstallUpdate();
    }
};

// The failure code an updater call threw; empty when it threw nothing.
template <typename Call> QString updateFailureOf(Call&& call) {
    try {
        call();
    } catch (const host::UpdateFailure& failure) {
        return failure.code();
    }
    return {};
}

} // namespace hosttest
