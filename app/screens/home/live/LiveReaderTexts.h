#pragma once

#include "app/widgets/session/SessionTone.h"

#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <optional>

struct LiveSessionState;

// The texts and choices of the live reader that follow from the session's state alone.
class LiveReaderTexts {
public:
    struct Pill {
        QString label;
        SessionTone tone = SessionTone::neutral;
        std::optional<QString> detail;
    };
    struct SaveState {
        enum class Icon { error, sync, check };
        Icon icon = Icon::check;
        QString text;
        bool failed = false;
    };

    // 65 seconds give 00:01:05; hours are not wrapped (a hundred hours give 100:00:00).
    static QString formatDuration(qint64 seconds);
    // `partial`: the tail is unconfirmed, or a shown row is incomplete or untranslated.
    static Pill pill(const LiveSessionState& state, bool hasCaptions, bool partial, bool chinese);
    // "3 segments", or "150/151 segments visible" when fewer rows are shown than exist.
    static QString rowCount(std::size_t shown, std::size_t total, bool chinese);
    // The long form, always with the shown count ("2/2 segments visible").
    static QString rowCountTooltip(std::size_t shown, std::size_t total, bool chinese);
    static SaveState saveState(const LiveSessionState& state, bool chinese);
};
