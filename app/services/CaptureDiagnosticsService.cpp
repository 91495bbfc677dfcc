/*
 * Asks the host for its capture-diagnostics snapshot with one method call and turns the outcome
 * into either a typed snapshot or an exception that carries a code. getCaptureDiagnostics drives
 * the path: a disposal check, the bounded call, the mapping of channel errors to codes, a second
 * disposal check, then parseReply. parseReply checks the shape of the reply before the model reads
 * it. The disposed flag is the one piece of state that changes, and a running read shares its
 * ownership with the service.
 */
#include "app/services/CaptureDiagnosticsService.h"

#include "app/services/CaptureDiagnosticsFailure.h"
#include "toolkit/async/WithTimeout.h"
#include "toolkit/channels/MethodChannel.h"
#include "toolkit/core/Errors.h"

#include <QSet>

namespace {

// The native failure codes the update client keeps; any other host code is reported as
// "NATIVE_OPERATION_FAILED".
const QSet<QString> kKnownNativeCodes = {QStringLiteral("INVALID_CHANNEL"),
                                         QStringLiteral("SIGNING_NOT_CONFIGURED"),
                                         QStringLiteral("UNTRUSTED_ORIGIN"),
                                         QStringLiteral("INVALID_CONFIGURATION"),
                                         QStringLiteral("IDENTITY_MISMATCH"),
                                         QStringLiteral("UNEXPECTED_LOCATION"),
                                         QStringLiteral("READ_ONLY_LOCATION"),
                                         QStringLiteral("ENGINE_NOT_LINKED"),
                                         QStringLiteral("USER_CONFIRMATION_REQUIRED"),
                                         QStringLiteral("UPDATER_START_FAILED"),
                                         QStringLiteral("INVALID_RELEASE"),
                                         QStringLiteral("INVALID_ACTIVITY"),
                                         QStringLiteral("INVALID_REVISION"),
                                         QStringLiteral("TERMINATION_UNCONFIRMED"),
                                         QStringLiteral("UPDATE_ENGINE_FAILED"),
                                         QStringLiteral("WINDOWS_UPDATE_ENGINE_FAILED"),
                                         QStringLiteral("INSTALLER_STARTED_EXIT_FAILED"),
                                         QStringLiteral("OPERATION_PENDING"),
                                         QStringLiteral("ENGINE_NOT_READY"),
                                         QStringLiteral("INVALID_VERSION"),
                                         QStringLiteral("INVALID_BUILD"),
                                         QStringLiteral("INVALID_METADATA"),
                                         QStringLiteral("DUPLICATE_METADATA_KEY"),
                                         QStringLiteral("UNSUPPORTED_ARCHITECTURE"),
                                         QStringLiteral("UNSUPPORTED_OS"),
                                         QStringLiteral("INSTALL_IDENTITY_MISMATCH"),
                                         QStringLiteral("UNTRUSTED_ROLLBACK"),
                                         QStringLiteral("DOWNGRADE"),
                                         QStringLiteral("OVERSIZED_DOWNLOAD"),
                                         QStringLiteral("CRYPTO_UNAVAILABLE"),
                                         QStringLiteral("ARTIFACT_UNAVAILABLE"),
                                         QStringLiteral("UNTRUSTED_PATH"),
                                         QStringLiteral("UNSUPPORTED_PLATFORM"),
                                         QStringLiteral("INVALID_HANDLE"),
                                         QStringLiteral("INVALID_OFFSET"),
                                         QStringLiteral("STAGING_FAILED"),
                                         QStringLiteral("DISK_FULL"),
                                         QStringLiteral("SIGNATURE_INVALID"),
                                         QStringLiteral("DIGEST_MISMATCH"),
                                         QStringLiteral("SIZE_MISMATCH"),
                                         QStringLiteral("RECOVERY_UNAVAILABLE"),
                                         QStringLiteral("INSTALL_FAILED"),
                                         QStringLiteral("INSTALLER_CANCELLED"),
                                         QStringLiteral("RECOVERY_FAILED"),
                                         QStringLiteral("HELPER_UNAVAILABLE"),
                                         QStringLiteral("HELPER_TIMEOUT"),
                                         QStringLiteral("CANCELLED"),
                                         QStringLiteral("OFFLINE"),
                                         QStringLiteral("TIMEOUT"),
                                         QStringLiteral("INTERNAL_ERROR")};

// The messenger comes in by reference, so it has to outlive this coroutine and not just the
// caller's bounded wait, which can end earlier.
QCoro::Task<QCborValue> askForSnapshot(toolkit::BinaryMessenger& messenger) {
    // Kept alive by this frame until the reply comes, also after the wait has ended.
    toolkit::MethodChannel channel(messenger, CaptureDiagnosticsService::kChannelName);
    auto reply = channel.invokeMethod(QStringLiteral("getSnapshot"));
    co_return co_await std::move(reply);
}

} // namespace

// The messenger is kept as a reference and not owned, so it must outlive the service. The header's
// default of 10 seconds converts without loss to 10000 ms.
CaptureDiagnosticsService::CaptureDiagnosticsService(toolkit::BinaryMessenger& messenger,
                                                     std::chrono::milliseconds timeout)
    : m_messenger(messenger)
    , m_timeout(timeout) {}

// Only sets the flag and does not abort a call in flight: a read that is already waiting sees the
// flag once its reply has arrived. Calling it again changes nothing.
void CaptureDiagnosticsService::dispose() {
    *m_disposed = true;
}

// The members are read before the first suspension, and afterwards only locals and the static
// parseReply are used. Keep it that way, since the service may be gone by the time the reply
// comes.
QCoro::Task<CaptureDiagnosticsSnapshot> CaptureDiagnosticsService::getCaptureDiagnostics() {
    // The copied pointer keeps the flag readable after the wait even if the service was destroyed
    // meanwhile. Destruction alone does not set the flag, so such a read still returns its
    // snapshot unless dispose() ran first.
    const std::shared_ptr<bool> disposed = m_disposed;
    // Tested before the channel is used, so a disposed service sends nothing to the host.
    if (*disposed) {
        throw CaptureDiagnosticsFailure(QStringLiteral("CANCELLED"));
    }
    QCborValue reply;
    try {
        auto bounded = toolkit::withTimeout(askForSnapshot(m_messenger), m_timeout);
        reply = co_await std::move(bounded);
    } catch (const toolkit::TimeoutError&) {
        throw CaptureDiagnosticsFailure(QStringLiteral("TIMEOUT"));
    } catch (const toolkit::MissingPluginError&) {
        // No handler on the host side gets the same code that a host may send itself, so a caller
        // cannot tell the two cases apart.
        throw CaptureDiagnosticsFailure(QStringLiteral("ENGINE_NOT_LINKED"));
    } catch (const toolkit::ChannelError& error) {
        // The match is exact and case-sensitive: "DISK_FULL" passes through, while "disk_full"
        // becomes "NATIVE_OPERATION_FAILED". The set also holds "CANCELLED" and "TIMEOUT", so
        // these codes can come from the host as well as from this method.
        throw CaptureDiagnosticsFailure(kKnownNativeCodes.contains(error.code())
                                            ? error.code()
                                            : QStringLiteral("NATIVE_OPERATION_FAILED"));
    }
    // The flag may have changed during the wait. Without this second look, a reply arriving after
    // dispose() would still be delivered as a snapshot.
    if (*disposed) {
        throw CaptureDiagnosticsFailure(QStringLiteral("CANCELLED"));
    }
    co_return parseReply(reply);
}

// Needs no instance and no channel, so a reply can be checked on its own. A FormatError from the
// checks below or from the model ends up as the same single code, and its message text is dropped.
CaptureDiagnosticsSnapshot CaptureDiagnosticsService::parseReply(const QCborValue& reply) {
    // QCborValue::toMap() gives an empty map for a value of another type, so without this test a
    // text or number reply would go on as a snapshot with no entries.
    if (!reply.isMap()) {
        throw CaptureDiagnosticsFailure(QStringLiteral("INVALID_NATIVE_RESPONSE"));
    }
    try {
        const QCborMap map = reply.toMap();
        // CBOR allows keys of other types, such as the integer in {1: true}. One such key rejects
        // the whole reply instead of being skipped.
        for (const QCborValue& key : map.keys()) {
            if (!key.isString()) {
                throw toolkit::FormatError(QStringLiteral("Snapshot key is not text"));
            }
        }
        // value() gives an undefined value for a missing key, so an absent entry and an explicit
        // null both mean that there is no failure to check.
        const QCborValue failure = map.value(QStringLiteral("lastCaptureFailure"));
        if (!failure.isUndefined() && !failure.isNull()) {
            // Starts false for anything that is not a map, so a plain text is rejected without
            // looking at keys. For a map, one wrong key settles it: {"a": 1, 2: 3} turns the
            // result false and it stays false, while an empty map passes.
            bool stringKeyed = failure.isMap();
            if (stringKeyed) {
                for (const QCborValue& key : failure.toMap().keys()) {
                    stringKeyed = stringKeyed && key.isString();
                }
            }
            if (!stringKeyed) {
                throw toolkit::FormatError(QStringLiteral("Invalid capture failure map"));
            }
        }
        // Stays inside the try block so that a FormatError thrown while the model reads the fields
        // is converted too.
        return CaptureDiagnosticsSnapshot::fromJson(map);
    } catch (const toolkit::FormatError&) {
        throw CaptureDiagnosticsFailure(QStringLiteral("INVALID_NATIVE_RESPONSE"));
    }
}
