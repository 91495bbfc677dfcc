/*
 * Makes two calls in a fixed order on the host's update channel: it reports that nothing is
 * active, then confirms the history as saved for the revision the host returned. The second call
 * depends on the first one's answer, and each has its own time limit, so the whole check can take
 * up to twice `callTimeout`.
 */
#include "app/services/EmptyApplicationCheck.h"

#include "toolkit/async/WithTimeout.h"
#include "toolkit/channels/MethodChannel.h"
#include "toolkit/core/Errors.h"

#include <QCborMap>

QCoro::Task<bool> EmptyApplicationCheck::confirm(toolkit::BinaryMessenger& messenger,
                                                 std::chrono::milliseconds callTimeout) {
    toolkit::MethodChannel channel(messenger, kUpdateChannelName);
    QCborMap idle;
    for (const char* key : {"recording", "realtimeSessionActive", "nativeStartPending",
                            "nativeStopPending", "historySavePending"}) {
        idle.insert(QString::fromLatin1(key), false);
    }
    const QCborValue reported = co_await toolkit::withTimeout(
        channel.invokeMethod(QStringLiteral("reportActivity"), QCborValue(idle)), callTimeout,
        QStringLiteral("The host did not answer reportActivity in time"));
    // A reply that is not a map reads as an empty one, so it also ends in the FormatError below.
    const QCborValue revision = reported.toMap().value(QStringLiteral("revision"));
    if (!revision.isInteger()) {
        throw toolkit::FormatError(QStringLiteral("reportActivity answered without a revision"));
    }
    // The revision goes back unchanged: an answer of 7 is sent as {"revision": 7}.
    QCborMap saved;
    saved.insert(QStringLiteral("revision"), revision);
    const QCborValue acknowledged = co_await toolkit::withTimeout(
        channel.invokeMethod(QStringLiteral("historySaved"), QCborValue(saved)), callTimeout,
        QStringLiteral("The host did not answer historySaved in time"));
    // Only a real boolean true counts; null or the number 1 means no.
    co_return acknowledged.isBool() && acknowledged.toBool();
}
