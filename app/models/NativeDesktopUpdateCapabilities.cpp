/*
 * Reads what the host's updater reports it can do, and throws INVALID_NATIVE_RESPONSE when a value
 * has the wrong type or form. The status and an earlier failure go through the same status parser.
 * The resulting canInstall can be stricter than the host's own flag.
 */
#include "app/models/NativeDesktopUpdateCapabilities.h"

#include "app/models/NativeDesktopUpdateFailure.h"

namespace {

[[noreturn]] void invalidCapabilities() {
    throw NativeDesktopUpdateFailure(QStringLiteral("INVALID_NATIVE_RESPONSE"));
}

// Accepts 1 to 32 ASCII letters; digits, spaces and accented letters fail.
bool isEngineName(const QCborValue& value) {
    if (!value.isString()) {
        return false;
    }
    const QString name = value.toString();
    if (name.isEmpty() || name.size() > 32) {
        return false;
    }
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (!((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z'))) {
            return false;
        }
    }
    return true;
}

// Absent, null or a boolean; true only when present and true.
bool optionalCapabilityFlag(const QCborMap& map, const QString& key) {
    const QCborValue value = map.value(key);
    if (value.isUndefined() || value.isNull()) {
        return false;
    }
    if (!value.isBool()) {
        invalidCapabilities();
    }
    return value.toBool();
}

// Unlike the optional form, a missing or null flag is an error here.
bool requiredCapabilityFlag(const QCborMap& map, const QString& key) {
    const QCborValue value = map.value(key);
    if (!value.isBool()) {
        invalidCapabilities();
    }
    return value.toBool();
}

} // namespace

NativeDesktopUpdateCapabilities NativeDesktopUpdateCapabilities::fromMap(const QCborMap& map) {
    NativeDesktopUpdateCapabilities capabilities;
    const QCborValue engine = map.value(QStringLiteral("engine"));
    if (!isEngineName(engine)) {
        invalidCapabilities();
    }
    capabilities.engine = engine.toString();
    const bool configured = requiredCapabilityFlag(map, QStringLiteral("configured"));
    const bool canInstall = requiredCapabilityFlag(map, QStringLiteral("canInstall"));
    // The key must be present and false: missing, null and true are all refused.
    if (!map.value(QStringLiteral("simulation")).isFalse()) {
        invalidCapabilities();
    }
    capabilities.nativeSafetyWired =
        optionalCapabilityFlag(map, QStringLiteral("nativeSafetyWired"));
    capabilities.captureStartAllowed =
        optionalCapabilityFlag(map, QStringLiteral("captureStartAllowed"));
    capabilities.installPending = optionalCapabilityFlag(map, QStringLiteral("installPending"));
    const QCborValue previous = map.value(QStringLiteral("previousFailure"));
    if (!previous.isUndefined() && !previous.isNull()) {
        if (!previous.isMap()) {
            invalidCapabilities();
        }
        capabilities.previousFailure = NativeDesktopUpdateStatus::fromMap(previous.toMap());
    }
    // The map's own stage, failure and flags are held to the status rules too.
    QCborMap statusMap = map;
    // A map without a stage gets one that agrees with configured, so the status parser sees "idle"
    // when it is true and "unconfigured" when it is false. The insertion goes into a copy, since
    // the caller's map is const.
    const QCborValue stage = map.value(QStringLiteral("stage"));
    if (stage.isUndefined() || stage.isNull()) {
        statusMap.insert(QStringLiteral("stage"),
                         configured ? QStringLiteral("idle") : QStringLiteral("unconfigured"));
    }
    capabilities.status = NativeDesktopUpdateStatus::fromMap(statusMap);
    capabilities.configured = configured;
    // Installing needs three flags together. If the host sends canInstall and configured as true
    // but omits nativeSafetyWired, the result is false and the map is still accepted.
    capabilities.canInstall = canInstall && configured && capabilities.nativeSafetyWired;
    return capabilities;
}
