/*
 * Reduces whatever stopped a transcription from starting to a stage and a code from a fixed list,
 * then picks a message for the user from the two. Exceptions enter through fromError and error
 * replies from the service through fromBackend. Both end in the constructor, which replaces an
 * unlisted code with START_FAILED, so text sent by the service cannot reach the log or the screen
 * as a code. The message is chosen from the code first and from the stage when the code has no
 * text of its own.
 */
#include "app/core/realtime/TranscriptionStartFailure.h"

#include "app/core/network/HttpClient.h"
#include "app/gen_l10n/L10n.h"
#include "toolkit/core/Errors.h"

#include <QHash>
#include <QSet>

#include <nlohmann/json.hpp>

#include <utility>

namespace {

// Both languages travel together, so the choice between them is made in one place, at the end of
// message().
struct FailureText {
    QString en;
    QString zh;
};

// The codes that survive construction. A new code must be added here, or it turns into
// START_FAILED even when other code handles it by name. The set is built on first use and shared
// afterwards.
const QSet<QString>& knownFailureCodes() {
    static const QSet<QString> codes{
        QStringLiteral("START_FAILED"),
        QStringLiteral("UPSTREAM_FAILED"),
        QStringLiteral("INTERNAL_REALTIME_ERROR"),
        QStringLiteral("TIMEOUT"),
        QStringLiteral("NETWORK_ERROR"),
        QStringLiteral("NOT_SIGNED_IN"),
        QStringLiteral("CONSENT_NOT_GRANTED"),
        QStringLiteral("REALTIME_LEASE_CONFLICT"),
        QStringLiteral("HTTP_401"),
        QStringLiteral("HTTP_403"),
        QStringLiteral("HTTP_404"),
        QStringLiteral("HTTP_429"),
        QStringLiteral("HTTP_500"),
        QStringLiteral("HTTP_502"),
        QStringLiteral("HTTP_503"),
        QStringLiteral("HTTP_504"),
        QStringLiteral("CONNECTION_CLOSED"),
        QStringLiteral("CONNECTION_FAILED"),
        QStringLiteral("RECOVERY_BUDGET_EXHAUSTED"),
        QStringLiteral("READY_CONTRACT_INVALID"),
        QStringLiteral("SEGMENT_CONTRACT_INVALID"),
        QStringLiteral("INVALID_REALTIME_CONFIG"),
        QStringLiteral("TERMINOLOGY_DIRECTION_MISMATCH"),
        QStringLiteral("INVALID_CORPUS"),
        QStringLiteral("CORPUS_UNSUPPORTED"),
        QStringLiteral("IDLE_TIMEOUT"),
        QStringLiteral("PERMISSION_DENIED"),
        QStringLiteral("MICROPHONE_PERMISSION_DENIED"),
        QStringLiteral("NO_DISPLAY"),
        QStringLiteral("NOT_INITIALIZED"),
        QStringLiteral("CONFIGURATION_FAILED"),
        QStringLiteral("STREAM_CREATION_FAILED"),
        QStringLiteral("STREAM_START_FAILED"),
        QStringLiteral("UNSUPPORTED_CONFIGURATION"),
        QStringLiteral("UNSUPPORTED_MACOS_VERSION"),
        QStringLiteral("UNSUPPORTED_VERSION"),
        QStringLiteral("CAPTURE_FAILED"),
        QStringLiteral("STOP_PENDING"),
        QStringLiteral("STOP_TIMEOUT"),
        QStringLiteral("STOP_FAILED"),
        QStringLiteral("UPDATE_INSTALL_PENDING"),
        QStringLiteral("UPDATE_STATE_UNAVAILABLE"),
        QStringLiteral("UPDATE_REQUIRED"),
        QStringLiteral("HISTORY_SAVE_FAILED"),
    };
    return codes;
}

// Texts that depend on the code alone and win over the stage. A key also has to be in the set of
// known codes, since a failure cannot hold any other code and the entry would not be found.
const QHash<QString, FailureText>& ownFailureTexts() {
    static const QHash<QString, FailureText> texts{
        {QStringLiteral("UPSTREAM_FAILED"),
         {QStringLiteral("The upstream translation service stopped. Existing captions are "
                         "retained. Start again shortly or contact support."),
          QStringLiteral("上游翻译服务中断。已有字幕已保留，请稍后重新开始或联系支持。")}},
        {QStringLiteral("INTERNAL_REALTIME_ERROR"),
         {QStringLiteral("The live service encountered an internal error. Existing captions are "
                         "retained. Retry shortly."),
          QStringLiteral("实时服务处理异常，已有字幕已保留。请稍后重试。")}},
        {QStringLiteral("UPDATE_REQUIRED"),
         {QStringLiteral("Complete the update in Settings before starting a new session. The "
                         "current session can still be stopped and saved."),
          QStringLiteral("请先在设置中完成更新，再开始新会话。当前会话仍可停止并保存。")}},
        {QStringLiteral("UPDATE_INSTALL_PENDING"),
         {QStringLiteral("An update installation is pending. Finish or cancel the update before "
                         "starting recording."),
          QStringLiteral("更新安装正在等待或进行中。请先完成或取消更新，再开始录音。")}},
        {QStringLiteral("UPDATE_STATE_UNAVAILABLE"),
         {QStringLiteral("Update safety could not be verified. Retry shortly; an existing session "
                         "can still be stopped."),
          QStringLiteral("无法确认更新安全状态，请稍后重试；仍可停止已有会话。")}},
        {QStringLiteral("RECOVERY_BUDGET_EXHAUSTED"),
         {QStringLiteral("The recovery limit was reached. Existing captions are retained. Check "
                         "your network and start a new session."),
          QStringLiteral("已达到恢复次数上限，已有字幕已保留。请检查网络后重新开始新会话。")}},
        {QStringLiteral("READY_CONTRACT_INVALID"),
         {QStringLiteral("The live service is incompatible with this client. Audio capture and "
                         "upload have not started. Contact support to confirm the service "
                         "update, then retry."),
          QStringLiteral("实时服务版本与客户端不兼容。音频尚未采集或上传，请联系支持确认服务更新后"
                         "重试。")}},
        {QStringLiteral("INVALID_REALTIME_CONFIG"),
         {QStringLiteral("This configuration is unsupported. Check the language direction and "
                         "terminology preset."),
          QStringLiteral("当前服务不支持此配置，请检查语言方向和术语预设。")}},
        {QStringLiteral("TERMINOLOGY_DIRECTION_MISMATCH"),
         {QStringLiteral("This preset uses a different language direction. Select a matching "
                         "preset."),
          QStringLiteral("所选术语预设与翻译方向不一致，请重新选择。")}},
        {QStringLiteral("CORPUS_UNSUPPORTED"),
         {QStringLiteral("The current model does not support terminology. Your local preset is "
                         "retained."),
          QStringLiteral("当前模型不支持术语预设；本地预设仍已保存。")}},
        {QStringLiteral("INVALID_CORPUS"),
         {QStringLiteral("Check the preset for conflicts or size limits, then retry."),
          QStringLiteral("术语预设有冲突或超出限制，请检查后重试。")}},
    };
    return texts;
}

// Used for the three stop codes, and only at the capture stage: there the audio may still be
// running, so the advice is to press Stop again, not to retry the start.
FailureText stopFailureText() {
    return {QStringLiteral("Audio stop is not confirmed. Retry Stop before starting a new "
                           "recording."),
            QStringLiteral("音频停止尚未确认。请再次点击停止，确认后再开始新录音。")};
}

// The fallback when the code has no text of its own. Several texts send the user to the error
// code, because the stage alone does not say what went wrong.
FailureText stageFailureText(TranscriptionStartStage stage) {
    switch (stage) {
    case TranscriptionStartStage::eligibility:
        return {QStringLiteral("The session could not start. Check the error code and retry."),
                QStringLiteral("会话未能开始，请根据错误码检查后重试。")};
    case TranscriptionStartStage::consent:
        return {QStringLiteral("Real-time processing consent was not completed. Check consent "
                               "and retry."),
                QStringLiteral("未完成实时处理同意，请检查同意状态后重试。")};
    case TranscriptionStartStage::lease:
        return {QStringLiteral("Unable to acquire a live session. Please retry shortly."),
                QStringLiteral("无法取得实时会话，请稍后重试。")};
    case TranscriptionStartStage::connection:
        return {QStringLiteral("Unable to connect to the live service. Check your network and "
                               "retry."),
                QStringLiteral("实时服务连接失败，请检查网络后重试。")};
    case TranscriptionStartStage::backend:
        return {QStringLiteral("The live service could not start transcription. Check the error "
                               "code and retry."),
                QStringLiteral("实时服务未能启动转录，请根据错误码检查后重试。")};
    case TranscriptionStartStage::capture:
        return {QStringLiteral("Audio capture did not start. Check Orvanta system audio or "
                               "microphone permissions, then retry."),
                QStringLiteral("音频采集未启动，请检查 Orvanta 的系统音频或麦克风权限后重试。")};
    case TranscriptionStartStage::history:
        return {QStringLiteral("History could not be saved. Captions are retained. Retry saving "
                               "before a new recording."),
                QStringLiteral("历史保存失败，字幕已保留。请重试保存；开始新录音前会先尝试保存。")};
    }
    // Reached only by a value that has no case above. The call goes one level deep, since
    // eligibility has a case. With no default label, compilers can warn about an enumerator that
    // is left out.
    return stageFailureText(TranscriptionStartStage::eligibility);
}

// The match is exact, case included: "timeout" is not TIMEOUT and becomes START_FAILED.
QString knownOrStartFailed(const QString& code) {
    return TranscriptionStartFailure::isKnownCode(code) ? code : QStringLiteral("START_FAILED");
}

// Codes that point to the upstream service without saying so in "origin". None of them is a known
// code, so unless fromBackend maps them they end as START_FAILED.
bool isUpstreamLikeCode(const QString& code) {
    return code.startsWith(QStringLiteral("QWEN_REALTIME_")) ||
           code == QStringLiteral("COMMON_ERROR") || code == QStringLiteral("server_error") ||
           code == QStringLiteral("responsefailed");
}

// A missing key or a value that is not text counts as unequal, so callers need no type test for
// the member.
bool dataTextEquals(const nlohmann::json& data, const char* key, const char* expected) {
    const auto it = data.find(key);
    return it != data.end() && it->is_string() && it->get_ref<const std::string&>() == expected;
}

} // namespace

// The code is normalised twice because the base class is built before the members, so m_code
// cannot be read yet for the what() text. That text matches toString().
TranscriptionStartFailure::TranscriptionStartFailure(TranscriptionStartStage stage,
                                                     const QString& code)
    : std::runtime_error(
          (transcriptionStartStageName(stage) + QLatin1Char('/') + knownOrStartFailed(code))
              .toStdString())
    , m_stage(stage)
    , m_code(knownOrStartFailed(code)) {}

bool TranscriptionStartFailure::isKnownCode(const QString& code) {
    return knownFailureCodes().contains(code);
}

TranscriptionStartFailure TranscriptionStartFailure::fromError(std::exception_ptr error,
                                                               TranscriptionStartStage stage) {
    // Rethrowing a null exception_ptr is undefined, so this has to come before the try block.
    if (!error) {
        return {stage, QStringLiteral("START_FAILED")};
    }
    // An exception_ptr does not reveal its type, so it is thrown again and sorted by the handlers
    // below.
    try {
        std::rethrow_exception(error);
    } catch (const TranscriptionStartFailure& failure) {
        // Keeps the stage at which the failure was first recorded. The stage passed in applies
        // only to errors that do not carry one.
        return failure;
    } catch (const toolkit::TimeoutError&) {
        return {stage, QStringLiteral("TIMEOUT")};
    } catch (const toolkit::ChannelError& channelError) {
        // The channel's code goes through the constructor's filter too: PERMISSION_DENIED stays,
        // an unlisted code becomes START_FAILED.
        return {stage, channelError.code()};
    } catch (const NetworkError&) {
        return {stage, QStringLiteral("NETWORK_ERROR")};
    } catch (...) {
        // Also catches exceptions not derived from std::exception, so whatever was thrown gets a
        // code.
        return {stage, QStringLiteral("START_FAILED")};
    }
}

// The tests run from the strongest sign to the weakest: a stated internal origin, the backpressure
// code, a stated upstream origin, then a code that only looks upstream. The first that applies
// decides, and otherwise the service's own code goes to the constructor.
TranscriptionStartFailure TranscriptionStartFailure::fromBackend(const nlohmann::json& data) {
    const auto backend = TranscriptionStartStage::backend;
    // Stays in place when the data is not an object or its "code" is missing or not text.
    QString code = QStringLiteral("START_FAILED");
    if (data.is_object()) {
        if (const auto it = data.find("code"); it != data.end() && it->is_string()) {
            code = QString::fromStdString(it->get_ref<const std::string&>());
        }
    }
    const bool isObject = data.is_object();
    // Beats the code: "origin" internal with the code server_error is reported as
    // INTERNAL_REALTIME_ERROR.
    if (isObject && dataTextEquals(data, "origin", "internal")) {
        return {backend, QStringLiteral("INTERNAL_REALTIME_ERROR")};
    }
    // Tested before the upstream origin, so this code counts as internal even when the reply names
    // upstream.
    if (code == QStringLiteral("REALTIME_CLIENT_BACKPRESSURE")) {
        return {backend, QStringLiteral("INTERNAL_REALTIME_ERROR")};
    }
    if (isObject && dataTextEquals(data, "origin", "upstream")) {
        return {backend, QStringLiteral("UPSTREAM_FAILED")};
    }
    // The code alone is not enough here; the reply must also be terminal. server_error with
    // "terminal" true gives UPSTREAM_FAILED, while without it the code reaches the constructor and
    // becomes START_FAILED.
    if (isObject && isUpstreamLikeCode(code)) {
        const auto terminal = data.find("terminal");
        if (terminal != data.end() && terminal->is_boolean() && terminal->get<bool>()) {
            return {backend, QStringLiteral("UPSTREAM_FAILED")};
        }
    }
    return {backend, code};
}

// HTTP_503 at the lease stage has no text of its own and gets the lease text. UPDATE_REQUIRED gets
// the same text at every stage.
QString TranscriptionStartFailure::message(bool chinese) const {
    FailureText text;
    if (const auto own = ownFailureTexts().constFind(m_code); own != ownFailureTexts().constEnd()) {
        // The stage is part of the test: STOP_FAILED at the history stage skips this branch and
        // gets the history text.
        text = *own;
    } else if (m_stage == TranscriptionStartStage::capture &&
               (m_code == QStringLiteral("STOP_FAILED") ||
                m_code == QStringLiteral("STOP_PENDING") ||
                m_code == QStringLiteral("STOP_TIMEOUT"))) {
        text = stopFailureText();
    } else {
        text = stageFailureText(m_stage);
    }
    return chinese ? text.zh : text.en;
}

QString TranscriptionStartFailure::message(const AppLocalizations* table) const {
    return message(L10n::isChinese(table));
}

QString TranscriptionStartFailure::toString() const {
    return transcriptionStartStageName(m_stage) + QLatin1Char('/') + m_code;
}
