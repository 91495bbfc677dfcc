/*
 * Passes capture commands to the host over a method channel and receives audio over an event
 * channel. The four permission calls share askBoolean(), which insists on a boolean reply. Audio
 * events go through audioFromEvent(), whose result decides whether the buffer handler or the error
 * handler is called. cborTypeName() supplies the type names for the error texts of both paths.
 */
#include "app/services/ScreenCaptureService.h"

#include "toolkit/core/Errors.h"

#include <QCborArray>
#include <QCborMap>

namespace {

QString cborTypeName(const QCborValue& value) {
    switch (value.type()) {
    case QCborValue::Integer:
        return QStringLiteral("int");
    case QCborValue::Double:
        return QStringLiteral("double");
    case QCborValue::String:
        return QStringLiteral("String");
    case QCborValue::Array:
        return QStringLiteral("List");
    case QCborValue::Map:
        return QStringLiteral("Map");
    case QCborValue::True:
    case QCborValue::False:
        return QStringLiteral("bool");
    case QCborValue::Null:
    case QCborValue::Undefined:
        return QStringLiteral("Null");
    // Byte arrays, tagged values and other kinds without a name of their own end up here.
    default:
        return QStringLiteral("Object");
    }
}

} // namespace

ScreenCaptureService::ScreenCaptureService(toolkit::BinaryMessenger& messenger)
    : m_method(messenger, kMethodChannelName)
    , m_events(messenger, kEventChannelName) {}

QCoro::Task<void> ScreenCaptureService::startAudioCapture(bool captureMicrophone,
                                                          bool captureSystemAudio) {
    QCborMap arguments;
    arguments.insert(QStringLiteral("captureSystemAudio"), captureSystemAudio);
    arguments.insert(QStringLiteral("captureMicrophone"), captureMicrophone);
    arguments.insert(QStringLiteral("sampleRate"), kSampleRate);
    arguments.insert(QStringLiteral("channelCount"), kChannelCount);
    // No error is caught and the reply's value is ignored: completion without an error is what
    // counts as started.
    co_await m_method.invokeMethod(QStringLiteral("startCapture"), arguments);
}

QCoro::Task<void> ScreenCaptureService::stopAudioCapture() {
    QString reason;
    try {
        co_await m_method.invokeMethod(QStringLiteral("stopCapture"));
        co_return;
    } catch (const toolkit::ChannelError& error) {
        // The message is optional: code BUSY with message "in use" gives "BUSY: in use", and
        // without a message just "BUSY".
        reason = error.message() ? QStringLiteral("%1: %2").arg(error.code(), *error.message())
                                 : error.code();
    } catch (const std::exception& error) {
        reason = QString::fromUtf8(error.what());
    }
    throw std::runtime_error("Failed to stop audio capture: " + reason.toStdString());
}

QCoro::Task<bool> ScreenCaptureService::checkPermissions() {
    return askBoolean(QStringLiteral("checkPermissions"));
}

QCoro::Task<bool> ScreenCaptureService::requestPermissions() {
    return askBoolean(QStringLiteral("requestPermissions"));
}

QCoro::Task<bool> ScreenCaptureService::checkMicrophonePermissions() {
    return askBoolean(QStringLiteral("checkMicrophonePermissions"));
}

QCoro::Task<bool> ScreenCaptureService::requestMicrophonePermissions() {
    return askBoolean(QStringLiteral("requestMicrophonePermissions"));
}

// The name is taken by value because it is needed again for the error text after the wait.
QCoro::Task<bool> ScreenCaptureService::askBoolean(QString method) {
    const QCborValue reply = co_await m_method.invokeMethod(method);
    // Checked first because toBool() gives false for a value that is not a boolean, which would
    // read as a missing permission. An integer 1 to checkPermissions fails with "checkPermissions
    // answered int, not a bool".
    if (!reply.isBool()) {
        throw toolkit::FormatError(
            QStringLiteral("%1 answered %2, not a bool").arg(method, cborTypeName(reply)));
    }
    co_return reply.toBool();
}

std::unique_ptr<toolkit::EventSubscription>
ScreenCaptureService::listenAudio(BufferHandler onBuffer, ErrorHandler onError) {
    return m_events.listen(
        [onBuffer, onError](const QCborValue& event) {
            auto audio = audioFromEvent(event);
            if (auto* bytes = std::get_if<QByteArray>(&audio)) {
                onBuffer(*bytes);
            } else {
                onError(std::make_exception_ptr(
                    std::runtime_error(std::get<QString>(audio).toStdString())));
            }
        },
        [onError](const toolkit::ChannelError& error) { onError(std::make_exception_ptr(error)); });
}

std::variant<QByteArray, QString> ScreenCaptureService::audioFromEvent(const QCborValue& event) {
    if (event.isByteArray()) {
        return event.toByteArray();
    }
    const QString unexpected = QStringLiteral("Unexpected audio data type: %1");
    if (!event.isArray()) {
        return unexpected.arg(cborTypeName(event));
    }
    const QCborArray values = event.toArray();
    QByteArray bytes;
    bytes.reserve(values.size());
    // The list 0, 255 gives two bytes, and an empty list gives an empty buffer. One bad element
    // rejects the whole event, dropping the bytes gathered so far: 12, 300 gives "Unexpected audio
    // data type: List<int>", since the name is that of the failing element's type, even when only
    // its range is wrong.
    for (const QCborValue& value : values) {
        // A value outside a byte would be cut silently and upload corrupt audio.
        if (!value.isInteger() || value.toInteger() < 0 || value.toInteger() > 255) {
            return unexpected.arg(QStringLiteral("List<%1>").arg(cborTypeName(value)));
        }
        bytes.append(static_cast<char>(value.toInteger()));
    }
    return bytes;
}
