// The task commands of WebSocketService: start, stop, audio and the device identities.
#include "app/core/realtime/RealtimeProtocol.h"
#include "app/services/WebSocketService.h"
#include "toolkit/async/WithTimeout.h"
#include "toolkit/core/Errors.h"

#include <QCryptographicHash>
#include <QWebSocket>

#include <sodium.h>

namespace {

// Caps how many starts in a row may name an earlier task. While one is remembered, successive
// starts send reconnect_count 1, 2 and 3; the next throws in startTask and clears the memory, so
// the one after it begins afresh with 0.
constexpr int kRecoveryBudget = 3;

// Needs 16 bytes, which both callers pass. The first mask keeps the low four bits of byte 6, so
// 0xAB becomes 0x4B; the second keeps the low six bits of byte 8, so 0xFF becomes 0xBF. The 32 hex
// digits are then cut after 8, 12, 16 and 20.
QString uuidText(QByteArray bytes) {
    bytes[6] = static_cast<char>((static_cast<quint8>(bytes[6]) & 0x0F) | 0x40);
    bytes[8] = static_cast<char>((static_cast<quint8>(bytes[8]) & 0x3F) | 0x80);
    const QString hex = QString::fromLatin1(bytes.toHex());
    return hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) +
           QLatin1Char('-') + hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20, 12);
}

} // namespace

// Depends on the device id alone, so equal ids give equal UUIDs. Changing the hash, the cut or the
// bit rules would give the same device a different identity.
QString WebSocketService::stableDeviceUuid(const QString& deviceId) {
    return uuidText(
        QCryptographicHash::hash(deviceId.toUtf8(), QCryptographicHash::Sha256).left(16));
}

QString WebSocketService::uuidV4() {
    QByteArray bytes(16, '\0');
    randombytes_buf(bytes.data(), static_cast<size_t>(bytes.size()));
    return uuidText(bytes);
}

void WebSocketService::send(const QByteArray& pcm) {
    // The m_taskReady test is what sets this overload apart from the JSON one: the start command
    // must go out while no task is ready yet, audio must not.
    if (!m_channel || m_status != WebSocketStatus::connected || !m_taskReady) {
        return;
    }
    m_channel->sendBinaryMessage(pcm);
}

void WebSocketService::send(const nlohmann::ordered_json& message) {
    if (!m_channel || m_status != WebSocketStatus::connected) {
        return;
    }
    // Invalid UTF-8 inside a string is replaced instead of making dump throw; the indent of -1
    // gives one compact line.
    m_channel->sendTextMessage(QString::fromStdString(
        message.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)));
}

QCoro::Task<nlohmann::json>
WebSocketService::commandStatus(QString action, QString expectedState,
                                std::chrono::milliseconds timeout,
                                std::optional<nlohmann::ordered_json> config) {
    if (m_status != WebSocketStatus::connected || !m_channel) {
        throw toolkit::FormatError(QStringLiteral("WebSocket disconnected"));
    }
    toolkit::Promise<nlohmann::json> reply;
    const std::string expected = expectedState.toStdString();
    // Both listeners are attached before the command goes out, so its reply cannot slip past them.
    // QObject:: is spelled out because this class's own connect and disconnect hide the inherited
    // names.
    const auto onMessage = QObject::connect(
        this, &WebSocketService::messageReceived, this,
        [reply, expected](const RealtimeMessage& message) mutable {
            const nlohmann::json* data = message.data();
            if (!data) {
                return;
            }
            const QString type = message.type();
            if (type == QStringLiteral("status")) {
                // Another state leaves the wait open: while "started" is awaited, a "stopped"
                // changes nothing.
                const auto state = data->find("state");
                if (state != data->end() && state->is_string() &&
                    state->get_ref<const std::string&>() == expected) {
                    reply.setValue(*data);
                }
            } else if (type == QStringLiteral("error")) {
                const auto code = data->find("code");
                reply.setError(std::make_exception_ptr(TranscriptionStartFailure(
                    TranscriptionStartStage::backend,
                    code != data->end() && code->is_string()
                        ? QString::fromStdString(code->get_ref<const std::string&>())
                        : QStringLiteral("START_FAILED"))));
            }
        },
        Qt::DirectConnection);
    const auto onStatus = QObject::connect(
        this, &WebSocketService::statusChanged, this,
        [reply](WebSocketStatus status) mutable {
            // Losing the connection fails the command at once instead of letting it run into the
            // time-out.
            if (status != WebSocketStatus::connected) {
                reply.setError(std::make_exception_ptr(TranscriptionStartFailure(
                    TranscriptionStartStage::connection, QStringLiteral("CONNECTION_CLOSED"))));
            }
        },
        Qt::DirectConnection);

    nlohmann::ordered_json command;
    command["action"] = action.toStdString();
    if (config) {
        command["config"] = *config;
    }
    send(command);

    QPointer<WebSocketService> self(this);
    std::exception_ptr failure;
    nlohmann::json data;
    try {
        data = co_await toolkit::withTimeout(reply.future(), timeout);
    } catch (...) {
        failure = std::current_exception();
    }
    // The service may have been destroyed during the wait, and its connections went with it.
    // Otherwise both listeners go on success and failure alike, or they would pile up with each
    // command.
    if (self) {
        QObject::disconnect(onMessage);
        QObject::disconnect(onStatus);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return data;
}

QCoro::Task<nlohmann::json> WebSocketService::startTask(nlohmann::ordered_json config) {
    // Holds audio back until this start is confirmed; a throw further down leaves it held back.
    m_taskReady = false;
    const std::optional<QString> userId = m_deps.userId ? m_deps.userId() : std::nullopt;
    // An earlier task is resumed only for the user it was started for; a changed user begins
    // without one.
    if (userId != m_recoveryUserId) {
        m_lastTaskId.reset();
        m_reconnectCount = 0;
    }
    if (m_lastTaskId && m_reconnectCount >= kRecoveryBudget) {
        m_lastTaskId.reset();
        m_reconnectCount = 0;
        throw TranscriptionStartFailure(TranscriptionStartStage::connection,
                                        QStringLiteral("RECOVERY_BUDGET_EXHAUSTED"));
    }
    const bool recovery = m_lastTaskId.has_value();
    if (recovery) {
        config["previous_session_id"] = m_lastTaskId->toStdString();
        // Counted before the reply is known, so a recovery start that fails uses up budget too.
        ++m_reconnectCount;
    }
    config["reconnect_count"] = recovery ? m_reconnectCount : 0;

    QPointer<WebSocketService> self(this);
    const nlohmann::json reply = co_await commandStatus(
        QStringLiteral("start"), QStringLiteral("started"), m_deps.connectTimeout, config);
    if (!self) {
        throw TranscriptionStartFailure(TranscriptionStartStage::connection,
                                        QStringLiteral("CONNECTION_CLOSED"));
    }
    // The user and the socket may have changed during the wait, so both are checked again before
    // the reply is accepted.
    const std::optional<QString> userNow = m_deps.userId ? m_deps.userId() : std::nullopt;
    if (!RealtimeProtocol::isReadyReply(reply) || userNow != userId ||
        m_status != WebSocketStatus::connected || !m_channel) {
        throw TranscriptionStartFailure(TranscriptionStartStage::backend,
                                        QStringLiteral("READY_CONTRACT_INVALID"));
    }
    std::optional<QString> taskId;
    // A reply without a taskId is accepted, but the next start then has nothing to recover and
    // sends reconnect_count 0.
    if (const auto it = reply.find("taskId"); it != reply.end()) {
        if (!it->is_string()) {
            throw toolkit::FormatError(QStringLiteral("The started reply's taskId is not a text"));
        }
        taskId = QString::fromStdString(it->get_ref<const std::string&>());
    }
    m_lastTaskId = taskId;
    m_recoveryUserId = userId;
    m_taskReady = true;
    co_return reply;
}

QCoro::Task<RealtimeStopResult> WebSocketService::stopTask() {
    m_taskReady = false;
    if (m_status != WebSocketStatus::connected || !m_channel) {
        co_return RealtimeStopResult{QStringLiteral("disconnected"), false};
    }
    // A requested stop ends the chain of recoveries, so the next start names no previous task.
    m_lastTaskId.reset();
    m_recoveryUserId.reset();
    m_reconnectCount = 0;

    QPointer<WebSocketService> self(this);
    bool timedOut = false;
    try {
        const nlohmann::json reply = co_await commandStatus(
            QStringLiteral("stop"), QStringLiteral("stopped"), m_deps.stopTimeout, std::nullopt);
        co_return RealtimeProtocol::stopResultFrom(reply);
    } catch (const toolkit::TimeoutError&) {
        timedOut = true;
    } catch (...) {
    }
    if (timedOut) {
        if (self) {
            // This is the class's own disconnect: after an unanswered stop, the socket is not kept
            // for another task.
            disconnect();
        }
        co_return RealtimeStopResult{QStringLiteral("timeout"), false};
    }
    // Reached on failures other than a time-out, such as a connection lost during the wait.
    co_return RealtimeStopResult{QStringLiteral("disconnected"), false};
}
