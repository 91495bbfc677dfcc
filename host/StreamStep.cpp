/*
 * Bounds a stream step in time and returns a refusal or time-out as a value, so callers can check
 * that they still exist before handling it.
 */
#include "host/StreamStep.h"

#include "toolkit/async/WithTimeout.h"

#include <cerrno>

namespace host {

QCoro::Task<std::optional<NativeError>>
awaitStreamStep(QCoro::Task<void> step, std::chrono::milliseconds bound, QString timeoutText) {
    try {
        co_await toolkit::withTimeout(std::move(step), bound);
    } catch (const NativeError& error) {
        co_return error;
    } catch (const toolkit::TimeoutError&) {
        co_return NativeError(QStringLiteral("ScreenCaptureManager"), ETIMEDOUT, timeoutText);
    }
    co_return std::nullopt;
}

} // namespace host
