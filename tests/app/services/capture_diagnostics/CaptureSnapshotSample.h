/*
 * Builds the CBOR input that the capture snapshot tests start from: a map the reader accepts as it
 * stands, and a separate native failure to store under its lastCaptureFailure key. Both functions
 * return a new map on each call, so a test can overwrite or remove keys without touching another
 * test's input.
 */
#pragma once

#include "app/models/CaptureDiagnosticsSnapshot.h"

#include <QCborMap>

// A snapshot of a healthy direct copy, as the host sends it.
inline QCborMap healthySnapshotMap() {
    QCborMap map;
    map.insert(QStringLiteral("schemaVersion"), 1);
    map.insert(QStringLiteral("observedAt"), QStringLiteral("2026-12-17T08:15:30Z"));
    map.insert(QStringLiteral("processId"), 4242);
    map.insert(QStringLiteral("bundlePath"), QStringLiteral("/opt/orvanta"));
    map.insert(QStringLiteral("executablePath"), QStringLiteral("/opt/orvanta/bin/orvanta"));
    map.insert(QStringLiteral("bundleId"), QStringLiteral("com.orvanta.app"));
    map.insert(QStringLiteral("version"), QStringLiteral("1.4.0"));
    map.insert(QStringLiteral("build"), 114);
    map.insert(QStringLiteral("compiledChannel"), QStringLiteral("direct"));
    map.insert(QStringLiteral("signingFlavor"), QStringLiteral("developerId"));
    map.insert(QStringLiteral("teamId"), CaptureDiagnosticsSnapshot::makerTeamId());
    // The hash is 64 lower-case characters; the parse tests expect upper case or a trailing line
    // feed to be refused.
    map.insert(QStringLiteral("drHash"), QString(64, QLatin1Char('a')));
    map.insert(QStringLiteral("isReadOnlyLocation"), false);
    map.insert(QStringLiteral("isExpectedInstallLocation"), true);
    map.insert(QStringLiteral("screenPreflight"), QStringLiteral("allowed"));
    map.insert(QStringLiteral("microphoneStatus"), QStringLiteral("authorized"));
    // Null is stored as a real value here, which is not the same as leaving the key out; tests
    // that need a missing key remove it.
    map.insert(QStringLiteral("masReceiptPresent"), QCborValue(nullptr));
    map.insert(QStringLiteral("restartRequiredByNativeEvidence"), false);
    map.insert(QStringLiteral("lastCaptureFailure"), QCborValue(nullptr));
    return map;
}

// The caller has to insert the result under lastCaptureFailure itself, since the healthy map holds
// null there.
inline QCborMap failureMap(const QString& appCode, const QString& stage = QStringLiteral("start")) {
    QCborMap failure;
    failure.insert(QStringLiteral("attemptId"), 3);
    failure.insert(QStringLiteral("stage"), stage);
    failure.insert(QStringLiteral("appCode"), appCode);
    failure.insert(QStringLiteral("domain"), QStringLiteral("AVFoundationErrorDomain"));
    failure.insert(QStringLiteral("nativeCode"), -11800);
    failure.insert(QStringLiteral("occurredAt"), QStringLiteral("2026-12-17T08:10:00Z"));
    return failure;
}
