#include "toolkit/plugins/secure_storage/SecretServiceProbe.h"

#include "toolkit/async/SignalWithin.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>

#include <memory>

namespace toolkit {

namespace {

constexpr std::chrono::milliseconds kBusQueryBound{2'000};

// The bus daemon's answer to one call, or an error message when none came within `bound`.
QCoro::Task<QDBusMessage> busCall(const QString& method, const QVariantList& arguments,
                                  std::chrono::milliseconds bound) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), method);
    call.setArguments(arguments);
    const QDBusPendingCall pending =
        QDBusConnection::sessionBus().asyncCall(call, static_cast<int>(bound.count()));
    const auto watcher = std::make_unique<QDBusPendingCallWatcher>(pending);
    if (!watcher->isFinished() &&
        !co_await signalWithin(watcher.get(), &QDBusPendingCallWatcher::finished, bound)) {
        co_return QDBusMessage::createError(QStringLiteral("org.freedesktop.DBus.Error.Timeout"),
                                            QStringLiteral("No answer"));
    }
    co_return watcher->reply();
}

} // namespace

QCoro::Task<bool> SecretServiceProbe::answers(std::chrono::milliseconds startBound) {
    if (!QDBusConnection::sessionBus().isConnected()) {
        co_return false;
    }
    // Arguments are named first: GCC 12 cannot keep a braced list alive across a co_await.
    QVariantList name;
    name << kServiceName;
    const QDBusMessage owner =
        co_await busCall(QStringLiteral("NameHasOwner"), name, kBusQueryBound);
    if (owner.type() == QDBusMessage::ReplyMessage && !owner.arguments().isEmpty() &&
        owner.arguments().constFirst().toBool()) {
        co_return true;
    }
    // Not running: the bus may start it, within the bound; a keyring that is not installed
    // is refused at once.
    QVariantList start;
    start << kServiceName << 0u;
    const QDBusMessage started =
        co_await busCall(QStringLiteral("StartServiceByName"), start, startBound);
    co_return started.type() == QDBusMessage::ReplyMessage;
}

} // namespace toolkit
