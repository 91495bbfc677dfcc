/*
 * Maps a density, a speaker, an audio source or a translation state to a fixed style or a Chinese
 * or English text. It holds no state, so each result depends on the arguments alone. Line heights
 * are given as ratios of the font size, which lets them grow with the text scale.
 */
#include "app/widgets/captions/CaptionDisplay.h"

#include "app/design_system/OrvantaTokens.h"

// The fractions spell out whole line heights: 18 px text has a 26 px line, 26 px a 38 px line, and
// the standard 20 px a 28 px line.
CaptionTextStyle CaptionDisplay::translationStyle(CaptionDensity density,
                                                  const OrvantaTokens& tokens) {
    switch (density) {
    case CaptionDensity::compact:
        return {18, QFont::Normal, 26.0 / 18.0, tokens.textPrimary};
    case CaptionDensity::comfortable:
        return {26, QFont::Normal, 38.0 / 26.0, tokens.textPrimary};
    // Standard leaves the switch for the return below, which also serves a value outside the enum.
    case CaptionDensity::standard:
        break;
    }
    return {20, QFont::Normal, 1.4, tokens.textPrimary};
}

// At each density the source is smaller than the translation, with lines of 21, 28 and 22 px for
// compact, comfortable and standard.
CaptionTextStyle CaptionDisplay::sourceStyle(CaptionDensity density, const OrvantaTokens& tokens) {
    switch (density) {
    case CaptionDensity::compact:
        return {14, QFont::Normal, 1.5, tokens.textSecondary};
    case CaptionDensity::comfortable:
        return {18, QFont::Normal, 28.0 / 18.0, tokens.textSecondary};
    case CaptionDensity::standard:
        break;
    }
    return {15, QFont::Normal, 22.0 / 15.0, tokens.textSecondary};
}

CaptionTextStyle CaptionDisplay::chipStyle(const QColor& colour) {
    return {12, QFont::Normal, 4.0 / 3.0, colour};
}

QString CaptionDisplay::speakerText(std::optional<qint64> speakerId, qint64 epoch, bool chinese) {
    // The test is for a missing id, so speaker 0 is still shown by number. An unlabeled speaker
    // gets no reconnect prefix, whatever the epoch.
    if (!speakerId) {
        return chinese ? QStringLiteral("说话人未标记") : QStringLiteral("Speaker unlabeled");
    }
    const QString reconnect =
        epoch >= 1 ? (chinese ? QStringLiteral("重连后 · ") : QStringLiteral("After reconnect · "))
                   : QString();
    return reconnect + (chinese ? QStringLiteral("说话人") : QStringLiteral("Speaker")) +
           QLatin1Char(' ') + QString::number(*speakerId);
}

// The match is exact and case-sensitive; an empty or unknown value ends as unlabeled.
QString CaptionDisplay::sourceLabel(const QString& audioSource, bool chinese) {
    if (audioSource == QLatin1String("system")) {
        return chinese ? QStringLiteral("系统音频") : QStringLiteral("System audio");
    }
    if (audioSource == QLatin1String("microphone")) {
        return chinese ? QStringLiteral("麦克风") : QStringLiteral("Microphone");
    }
    return chinese ? QStringLiteral("来源未标记") : QStringLiteral("Source unlabeled");
}

QString CaptionDisplay::translationPlaceholder(bool incomplete, bool chinese) {
    if (incomplete) {
        return chinese ? QStringLiteral("译文暂不可用") : QStringLiteral("Translation unavailable");
    }
    return chinese ? QStringLiteral("译文处理中…") : QStringLiteral("Translating…");
}
