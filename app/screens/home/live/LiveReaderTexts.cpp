/*
 * Turns the session's plain values into the words, tones and icon choices that the live reader
 * shows. The functions keep no state, so the same input gives the same text. Where several
 * conditions can hold at once, pill() and saveState() test them in order of importance and return
 * at the first match, so reordering the tests changes what the user sees.
 */
#include "app/screens/home/live/LiveReaderTexts.h"

#include "app/screens/home/live/LiveSessionState.h"

namespace {

// Pads but does not cut: 5 gives "05" and 100 stays "100".
QString twoDigits(qint64 value) {
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

QString segmentNoun(std::size_t total) {
    return total == 1 ? QStringLiteral("segment") : QStringLiteral("segments");
}

} // namespace

// Negative input counts as zero. For example, 3725 seconds give 1 hour, 62 % 60 = 2 minutes and 5
// seconds, so "01:02:05".
QString LiveReaderTexts::formatDuration(qint64 seconds) {
    const qint64 s = std::max<qint64>(seconds, 0);
    return twoDigits(s / 3600) + QLatin1Char(':') + twoDigits(s / 60 % 60) + QLatin1Char(':') +
           twoDigits(s % 60);
}

LiveReaderTexts::Pill LiveReaderTexts::pill(const LiveSessionState& state, bool hasCaptions,
                                            bool partial, bool chinese) {
    const auto pick = [chinese](const char16_t* en, const char16_t* zh) {
        return QString::fromUtf16(chinese ? zh : en);
    };
    // Busy is tested before live, because a session that is being stopped may still count as live
    // and should read as finishing.
    if (state.busy && state.starting) {
        return {pick(u"Connecting…", u"正在连接…"), SessionTone::busy, std::nullopt};
    }
    if (state.busy) {
        return {pick(u"Finishing captions…", u"正在完成最后字幕…"), SessionTone::busy,
                std::nullopt};
    }
    if (state.live()) {
        return {pick(u"Live", u"正在转录"), SessionTone::live,
                formatDuration(state.elapsedSeconds)};
    }
    // Without captions the outcomes from here on are skipped and the pill falls through to
    // "Ready", even after a failed save.
    if (hasCaptions && state.historySaveFailed) {
        return {pick(u"Save failed · Captions retained", u"保存失败 · 字幕仍保留"),
                SessionTone::error, std::nullopt};
    }
    if (hasCaptions && partial) {
        return {pick(u"Ended · Partial", u"已结束 · 部分完成"), SessionTone::warning, std::nullopt};
    }
    if (hasCaptions) {
        return {pick(u"Ended · Saved", u"已结束 · 已保存"), SessionTone::success, std::nullopt};
    }
    return {pick(u"Ready", u"准备就绪"), SessionTone::neutral, std::nullopt};
}

QString LiveReaderTexts::rowCount(std::size_t shown, std::size_t total, bool chinese) {
    // With every row shown the short form is enough: 1 of 1 gives "1 segment", 0 of 0 gives "0
    // segments".
    if (shown >= total) {
        return QString::number(total) +
               (chinese ? QStringLiteral(" 段") : QLatin1Char(' ') + segmentNoun(total));
    }
    return rowCountTooltip(shown, total, chinese);
}

// The noun follows the total, not the shown count, so 1 of 5 reads "1/5 segments visible".
QString LiveReaderTexts::rowCountTooltip(std::size_t shown, std::size_t total, bool chinese) {
    return QString::number(shown) + QLatin1Char('/') + QString::number(total) +
           (chinese ? QStringLiteral(" 段可见")
                    : QLatin1Char(' ') + segmentNoun(total) + QStringLiteral(" visible"));
}

LiveReaderTexts::SaveState LiveReaderTexts::saveState(const LiveSessionState& state, bool chinese) {
    // A failure comes first, so a journal write error shows even while the session is live.
    if (state.historySaveFailed || state.journalWriteError) {
        return {SaveState::Icon::error,
                chinese ? QStringLiteral("保存失败") : QStringLiteral("Save failed"), true};
    }
    if (state.live()) {
        return {SaveState::Icon::sync,
                chinese ? QStringLiteral("持续保存到本机")
                        : QStringLiteral("Saving on this device"),
                false};
    }
    if (!state.historySaving) {
        return {SaveState::Icon::check,
                chinese ? QStringLiteral("已保存到本机历史")
                        : QStringLiteral("Saved to local history"),
                false};
    }
    return {SaveState::Icon::sync,
            chinese ? QStringLiteral("正在保存…") : QStringLiteral("Saving…"), false};
}
