/*
 * Computes what the floating bar says and how much room it needs, without keeping any state.
 * Callers pass flags, the shown row or null, and measured sizes, and get back finished strings,
 * the stacking decision or two window heights.
 */
#include "app/screens/home/floating/FloatingBarTexts.h"

#include "app/models/CaptionRow.h"
#include "app/widgets/captions/CaptionDisplay.h"

#include <algorithm>
#include <cmath>

QString FloatingBarTexts::status(bool paused, bool running, const CaptionRow* shown, bool chinese) {
    QString text;
    if (paused) {
        text = chinese ? QStringLiteral("回看中") : QStringLiteral("Reviewing");
    } else if (running) {
        text = chinese ? QStringLiteral("转录中") : QStringLiteral("Capturing");
    } else {
        text = chinese ? QStringLiteral("已停止") : QStringLiteral("Stopped");
    }
    if (shown) {
        const CaptionSegment& identity = shown->identity();
        // Unlike a row's speaker chip, the bar names a reconnect with or without a speaker.
        if (identity.epoch() >= 1) {
            text += chinese ? QStringLiteral(" · 重连后") : QStringLiteral(" · After reconnect");
        }
        text +=
            QStringLiteral(" · ") + CaptionDisplay::speakerText(identity.speakerId(), 0, chinese);
        if (shown->isIncomplete()) {
            text += chinese ? QStringLiteral(" · 部分完成") : QStringLiteral(" · Partial");
        }
    }
    return text;
}

QString FloatingBarTexts::startStopLabel(bool busy, bool running, bool chinese) {
    // Busy is tested first, so a pending start or stop reads "Wait" whether or not captions run.
    if (busy) {
        return chinese ? QStringLiteral("稍候") : QStringLiteral("Wait");
    }
    if (running) {
        return chinese ? QStringLiteral("停止") : QStringLiteral("Stop");
    }
    return chinese ? QStringLiteral("开始") : QStringLiteral("Start");
}

QString FloatingBarTexts::returnLabel(bool chinese) {
    return chinese ? QStringLiteral("返回") : QStringLiteral("Return");
}

QString FloatingBarTexts::followLabel(bool chinese) {
    return chinese ? QStringLiteral("回到最新") : QStringLiteral("Latest");
}

QString FloatingBarTexts::stateEntry(bool running, const CaptionRow* shown, bool chinese) {
    QString text = running ? (chinese ? QStringLiteral("正在转录") : QStringLiteral("Capturing"))
                           : (chinese ? QStringLiteral("已停止") : QStringLiteral("Stopped"));
    if (shown) {
        text += QStringLiteral(" · ") +
                CaptionDisplay::sourceLabel(shown->identity().audioSource(), chinese);
    }
    return text;
}

// All widths are in the same unit, and an exact fit stays in one row. With a status of 60 and two
// labels of 40, the limit is 60 + 76 + 204 = 340; a follow label of 60 raises it to 440.
bool FloatingBarTexts::stacked(double barWidth, double statusWidth, double returnWidth,
                               double startStopWidth, std::optional<double> followWidth) {
    double controls = returnWidth + startStopWidth + 124;
    if (followWidth) {
        controls += *followWidth + 40;
    }
    return barWidth < statusWidth + 76 + controls;
}

// With H 44, LL 20, T 30, S 23 and the source shown, O is 62, full 182, minimum 129 and reading
// 149. A notice adds at most a quarter of the height, which makes it a fifth of the total, the
// same share FloatingCaptionBar::relayoutBody() allows. A notice of 50 thus gives ceil(149 +
// 37.25) = 187 and ceil(182 + 45.5) = 228.
FloatingBarTexts::Heights FloatingBarTexts::heights(double header, double notice, double labelLine,
                                                    double translationLine, double sourceLine,
                                                    bool sourceShown) {
    const double H = header;
    const double N = std::max(notice, 0.0);
    const double T = translationLine;
    const double S = sourceLine;
    const double O = sourceShown ? 2 * S + 16 : 0;
    const double full = H + 8 + 2 * T + 8 + O;
    const double minimum = full - T - (sourceShown ? S : 0);
    const double reading = minimum + labelLine;
    return {std::ceil(reading + std::min(N, reading / 4)), std::ceil(full + std::min(N, full / 4))};
}
