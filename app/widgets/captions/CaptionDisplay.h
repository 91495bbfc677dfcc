#pragma once

#include "app/widgets/captions/CaptionTextStyle.h"

#include <QString>
#include <QtGlobal>

#include <optional>

struct OrvantaTokens;

// Which texts a caption row shows.
enum class CaptionView { bilingual, original, translation };
// The text sizes of a caption row.
enum class CaptionDensity { compact, standard, comfortable };

// The styles and fixed texts of caption rows.
class CaptionDisplay {
public:
    static CaptionTextStyle translationStyle(CaptionDensity density, const OrvantaTokens& tokens);
    static CaptionTextStyle sourceStyle(CaptionDensity density, const OrvantaTokens& tokens);
    // 12 px with a 16 px line.
    static CaptionTextStyle chipStyle(const QColor& colour);

    // "Speaker 3", "After reconnect · Speaker 3" (epoch 1 or more) or "Speaker unlabeled".
    static QString speakerText(std::optional<qint64> speakerId, qint64 epoch, bool chinese);
    // "System audio", "Microphone" or "Source unlabeled".
    static QString sourceLabel(const QString& audioSource, bool chinese);
    // The text shown where a row has no translation yet.
    static QString translationPlaceholder(bool incomplete, bool chinese);
};
