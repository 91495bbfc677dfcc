#pragma once

#include "app/core/CaptionReducer.h"
#include "app/core/database/CaptionSession.h"
#include "app/core/repositories/RepositoryProviders.h"
#include "toolkit/async/SharedFuture.h"
#include "toolkit/state/Provider.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// A stored session as the history detail shows it: its row, a reducer filled from its
// stored segments and the reducer's rows, formed once when the session was read.
struct CaptionHistorySnapshot {
    CaptionSession session;
    std::shared_ptr<const CaptionReducer> reducer;
    CaptionRowList rows;
};

// Which saved session a history detail asks for, for which user.
struct CaptionHistoryKey {
    qint64 historyId = 0;
    QString userId;
    bool operator==(const CaptionHistoryKey&) const = default;
};

// Closes the user's sessions that a crash left open. Read it through recoverCaptionSessions,
// which runs it once per user per run but tries again after a failure.
inline const toolkit::state::FutureProviderFamily<void, QString> captionRecoveryProvider(
    [](toolkit::state::Ref& ref, const QString& userId) {
        return ref.read(captionRepositoryProvider)->recoverInterrupted(userId);
    },
    QStringLiteral("captionRecoveryProvider"));

// Waits for the crash recovery of `userId`. A recovery that succeeded is not run again; one
// that failed runs again at this call (a passing database fault must not block the user's
// sessions and history for the rest of the run).
QCoro::Task<void> recoverCaptionSessions(toolkit::state::ProviderContainer& container,
                                         QString userId);

QCoro::Task<std::optional<CaptionHistorySnapshot>>
loadCaptionHistorySnapshot(std::shared_ptr<CaptionRepository> repository, CaptionHistoryKey key);

// The saved session behind a history entry; none when no session links to the entry.
inline const toolkit::state::FutureProviderFamily<std::optional<CaptionHistorySnapshot>,
                                                  CaptionHistoryKey>
    captionHistoryProvider(
        [](toolkit::state::Ref& ref, const CaptionHistoryKey& key) {
            return loadCaptionHistorySnapshot(ref.read(captionRepositoryProvider), key);
        },
        QStringLiteral("captionHistoryProvider"), toolkit::state::keepAlive,
        [](const CaptionHistoryKey& key) {
            return QStringLiteral("%1, %2").arg(key.historyId).arg(key.userId);
        });

// Wall-clock time in whole milliseconds since the epoch.
inline const toolkit::state::Provider<std::function<qint64()>> realtimeClockProvider(
    [](toolkit::state::Ref&) {
        return std::function<qint64()>([] {
            using namespace std::chrono;
            const auto micros =
                duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
            return qint64(micros >= 0 ? micros / 1000 : (micros - 999) / 1000);
        });
    },
    QStringLiteral("realtimeClockProvider"));

// The settings screen raises it to make the workspace withdraw a running session.
inline const toolkit::state::StateProvider<int>
    realtimeWithdrawalRevisionProvider([](toolkit::state::Ref&) { return 0; },
                                       QStringLiteral("realtimeWithdrawalRevisionProvider"));

// The outcome such a withdrawal records.
inline const toolkit::state::StateProvider<QString> realtimeShutdownReasonProvider(
    [](toolkit::state::Ref&) { return QStringLiteral("consent_withdrawn"); },
    QStringLiteral("realtimeShutdownReasonProvider"));

// The withdrawal the workspace started, for the settings screen to await; invalid when none.
inline const toolkit::state::StateProvider<toolkit::SharedFuture<void>>
    realtimeShutdownCompletionProvider(
        [](toolkit::state::Ref&) { return toolkit::SharedFuture<void>(); },
        QStringLiteral("realtimeShutdownCompletionProvider"));
