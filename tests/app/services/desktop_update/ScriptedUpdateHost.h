#pragma once

#include "app/models/NativeDesktopUpdateFailure.h"
#include "app/services/NativeDesktopUpdateService.h"
#include "tests/support/CoroTest.h"
#include "toolkit/async/SharedFuture.h"
#include "toolkit/channels/InProcessMessengerPair.h"
#include "toolkit/channels/MethodChannel.h"
#include "toolkit/core/Errors.h"

#include <QCborMap>
#include <QHash>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <vector>

namespace updatetest {

// A host end of the update channel whose answers the test scripts per method, for replies the
// real host never gives (wrong shapes, unknown codes, silence). Records every call.
struct ScriptedUpdateHost {
    using Answer = std::function<QCoro::Task<QCborValue>(const QCborValue& arguments)>;

    toolkit::InProcessMessengerPair pair;
    toolkit::MethodChannel channel{pair.hostSide(), NativeDesktopUpdateService::kChannelName};
    QHash<QString, Answer> answers;
    std::vector<std::pair<QString, QCborValue>> calls;

    ScriptedUpdateHost() {
        channel.setMethodCallHandler([this](toolkit::MethodCall call) -> QCoro::Task<QCborValue> {
            calls.emplace_back(call.method, call.arguments);
            const auto found = answers.constFind(call.method);
            if (found == answers.constEnd()) {
                throw toolkit::MissingPluginError(call.method);
            }
            const Answer answer = *found;
            co_return co_await answer(call.arguments);
        });
    }

    toolkit::BinaryMessenger& library() { return pair.appSide(); }

    void answerWith(const QString& method, QCborValue value) {
        answers[method] = [value](const QCborValue&) -> QCoro::Task<QCborValue> {
            co_return value;
        };
    }
    void failWith(const QString& method, const QString& code) {
        answers[method] = [code](const QCborValue&) -> QCoro::Task<QCborValue> {
            throw toolkit::ChannelError(code);
            co_return QCborValue();
        };
    }
    // The host answers once `reply` is set.
    void holdUntil(const QString& method, toolkit::Promise<QCborValue> reply) {
        answers[method] = [reply](const QCborValue&) -> QCoro::Task<QCborValue> {
            const auto wait = reply.future();
            co_return co_await wait;
        };
    }

    int count(const QString& method) const {
        return int(std::count_if(calls.begin(), calls.end(),
                                 [&](const auto& call) { return call.first == method; }));
    }
    // Sends updateStatus to the library and returns its reply.
    QCborValue sendStatus(const QCborValue& status) {
        return testsupport::runCoro(channel.invokeMethod(QStringLiteral("updateStatus"), status));
    }
};

// The host updater's capability map as a configured, wired, idle direct build answers.
inline QCborMap readyCapabilityMap() {
    QCborMap map;
    map.insert(QStringLiteral("engine"), QStringLiteral("feedUpdater"));
    map.insert(QStringLiteral("configured"), true);
    map.insert(QStringLiteral("canInstall"), true);
    map.insert(QStringLiteral("nativeSafetyWired"), true);
    map.insert(QStringLiteral("captureStartAllowed"), true);
    map.insert(QStringLiteral("installPending"), false);
    map.insert(QStringLiteral("simulation"), false);
    map.insert(QStringLiteral("stage"), QStringLiteral("idle"));
    return map;
}

// The failure code a call ended with; empty when it succeeded.
template <typename T> QString updateFailureCode(QCoro::Task<T> task) {
    try {
        testsupport::runCoro(std::move(task));
    } catch (const NativeDesktopUpdateFailure& failure) {
        return failure.code();
    }
    return {};
}

} // namespace updatetest
