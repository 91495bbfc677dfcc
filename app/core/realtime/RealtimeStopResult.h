#pragma once

#include <QString>

// How the service ended a task: the outcome ("acknowledged", "timeout", "disconnected",
// "failed", "already_stopped") and whether every audio frame sent before the stop was
// processed. Both go into the session's stored record.
struct RealtimeStopResult {
    QString outcome;
    bool tailComplete = false;

    bool operator==(const RealtimeStopResult&) const = default;
};
