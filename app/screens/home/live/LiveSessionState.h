#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

class CaptionReducer;

// What the live captions show of the session engine, as plain values: the engine's fields of
// the same names. The engine hands a new value whenever one of them changes; the caption rows
// themselves are read from `reducer` at every repaint.
struct LiveSessionState {
    // A start, stop or failure clean-up is under way; `starting` when it is a start.
    bool busy = false;
    bool starting = false;
    // A realtime session is active, or capture runs (`isRecordingProvider`).
    bool realtimeActive = false;
    bool recording = false;
    qint64 elapsedSeconds = 0;
    // The service confirmed the tail; the session's outcome ("active" while it runs).
    bool tailComplete = true;
    QString outcome;
    // A history save is running; the last one failed.
    bool historySaving = false;
    bool historySaveFailed = false;
    // The journal's last local write failed.
    bool journalWriteError = false;
    // The "started" status said the terminology was applied.
    bool terminologyApplied = false;
    // The journal's session key; none when there is no journal.
    std::optional<QString> sessionKey;
    // The journal's reducer, or the engine's empty one; never owned here, may be null.
    CaptionReducer* reducer = nullptr;

    bool live() const { return recording || realtimeActive; }
    bool operator==(const LiveSessionState&) const = default;
};
