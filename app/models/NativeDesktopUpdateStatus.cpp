/*
 * Turns one CBOR map from the host into a status value, or throws without returning anything.
 * Fields are read one after another into a local status, so the first broken rule ends the read.
 * Stage and phase must belong to the fixed vocabularies. The download percent and an unfamiliar
 * failure code are treated more leniently: the first is dropped, the second replaced.
 */
#include "app/models/NativeDesktopUpdateStatus.h"

#include "app/models/NativeDesktopUpdateFailure.h"
#include "app/models/NativeUpdateCodes.h"

#include <cmath>

namespace {

[[noreturn]] void invalidStatus() {
    throw NativeDesktopUpdateFailure(QStringLiteral("INVALID_NATIVE_RESPONSE"));
}

// QCborMap::value gives an undefined value for a missing key, so a missing key and an explicit
// null count the same.
bool statusValueAbsent(const QCborValue& value) {
    return value.isUndefined() || value.isNull();
}

// The percent only decorates the status line: a value that is not one is dropped, and the
// status it came with still counts.
std::optional<int> downloadPercent(const QCborValue& value) {
    // CBOR keeps integers and doubles apart, so both are handled. A double is rounded down: 99.9
    // gives 99, while 100.5 is out of range and gives nothing.
    if (value.isInteger()) {
        const qint64 whole = value.toInteger();
        return whole >= 0 && whole <= 100 ? std::optional<int>(int(whole)) : std::nullopt;
    }
    if (value.isDouble()) {
        const double real = value.toDouble();
        return std::isfinite(real) && real >= 0 && real <= 100
                   ? std::optional<int>(int(std::floor(real)))
                   : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

NativeDesktopUpdateStatus NativeDesktopUpdateStatus::fromMap(const QCborMap& map) {
    NativeDesktopUpdateStatus status;
    const QCborValue stage = map.value(QStringLiteral("stage"));
    if (!stage.isString() || !native_update_codes::isStage(stage.toString())) {
        invalidStatus();
    }
    status.stage = stage.toString();
    const QCborValue simulation = map.value(QStringLiteral("simulation"));
    // This key is mandatory: when it is missing the value is undefined, which is not false, and
    // the map is refused.
    if (!simulation.isFalse()) {
        invalidStatus();
    }
    const QCborValue upgradeConfirmed = map.value(QStringLiteral("upgradeConfirmed"));
    // Unlike the simulation flag this one may be missing or null, but if present it has to be
    // false.
    if (!statusValueAbsent(upgradeConfirmed) && !upgradeConfirmed.isFalse()) {
        invalidStatus();
    }
    const QCborValue failure = map.value(QStringLiteral("failure"));
    if (!statusValueAbsent(failure)) {
        if (!failure.isString()) {
            invalidStatus();
        }
        status.failure = failure.toString();
    }
    const QCborValue phase = map.value(QStringLiteral("phase"));
    if (!statusValueAbsent(phase)) {
        if (!phase.isString() || !native_update_codes::isPhase(phase.toString())) {
            invalidStatus();
        }
        status.phase = phase.toString();
    }
    const QCborValue win32Code = map.value(QStringLiteral("win32Code"));
    if (!statusValueAbsent(win32Code)) {
        // The type is tested first because toInteger gives 0 for text, which would pass as a real
        // code. The range is that of an unsigned 32-bit number, so 4294967295 passes and
        // 4294967296 does not.
        if (!win32Code.isInteger() || win32Code.toInteger() < 0 ||
            win32Code.toInteger() > 4294967295LL) {
            invalidStatus();
        }
        status.win32Code = win32Code.toInteger();
    }
    if (status.stage == QLatin1String("downloading")) {
        status.progress = downloadPercent(map.value(QStringLiteral("progress")));
    }
    // An unknown code never crosses into the library; the status itself is kept.
    if (status.failure && !native_update_codes::isKnownFailure(*status.failure)) {
        status.failure = QStringLiteral("INTERNAL_ERROR");
    }
    return status;
}
