/*
 * Holds the wording of the processing-consent prompt in English and Chinese. A caller gets one of
 * two shared tables through of, which goes by the widget's locale, and then asks title and
 * description for the text of a given purpose.
 */
#include "app/widgets/ConsentCopy.h"

#include "app/gen_l10n/L10n.h"

#include <QWidget>

QString ConsentCopy::title(ProcessingPurpose purpose) const {
    // Any purpose other than realtimeAudio gets the summary text, here and in description, so a
    // new purpose needs its own branch in both.
    return purpose == ProcessingPurpose::realtimeAudio ? realtimeAudioTitle : aiSummaryTitle;
}

QString ConsentCopy::description(ProcessingPurpose purpose) const {
    return purpose == ProcessingPurpose::realtimeAudio ? realtimeAudioDescription
                                                       : aiSummaryDescription;
}

const ConsentCopy& ConsentCopy::english() {
    // The 14 strings are matched to fields by position, so two swapped entries would still compile
    // and show the wrong text. The table is built on the first call and lives until the program
    // ends, so the returned reference stays valid.
    static const ConsentCopy copy{
        QStringLiteral("Real-time audio processing"),
        QStringLiteral("AI summary processing"),
        QStringLiteral("Before live captions start, microphone or system audio is sent to the "
                       "named providers for transcription and translation. No audio is sent if "
                       "you decline."),
        QStringLiteral("Before a summary is generated, your selected transcript text is sent to "
                       "the named providers. Declining does not affect live captions."),
        QStringLiteral("Providers"),
        QStringLiteral("Processing region"),
        QStringLiteral("Provider version"),
        QStringLiteral("I agree to send this data for the purpose above."),
        QStringLiteral("I confirm that I have the right to record or transcribe participants."),
        QStringLiteral("Privacy Policy"),
        QStringLiteral("Decline"),
        QStringLiteral("Allow"),
        QStringLiteral("Current processing requirements could not be verified. No data was "
                       "sent."),
        QStringLiteral("Your choice could not be recorded. No data was sent."),
    };
    return copy;
}

const ConsentCopy& ConsentCopy::chinese() {
    // Must keep the same order as the English table, entry by entry.
    static const ConsentCopy copy{
        QStringLiteral("实时音频处理"),
        QStringLiteral("AI 总结处理"),
        QStringLiteral("开始实时字幕前，麦克风或系统音频会发送给列明的服务商进行转写和翻译。拒绝"
                       "后不会发送音频。"),
        QStringLiteral("生成总结前，您选择的字幕文本会发送给列明的服务商。拒绝不影响实时字幕。"),
        QStringLiteral("服务商"),
        QStringLiteral("处理区域"),
        QStringLiteral("服务商版本"),
        QStringLiteral("我同意为上述目的发送这些数据。"),
        QStringLiteral("我确认有权录制或转写参与者。"),
        QStringLiteral("隐私政策"),
        QStringLiteral("拒绝"),
        QStringLiteral("允许"),
        QStringLiteral("无法验证当前隐私处理要求，未发送数据。"),
        QStringLiteral("无法记录您的选择，未发送数据。"),
    };
    return copy;
}

const ConsentCopy& ConsentCopy::of(const QWidget* context) {
    // Any locale that is not Chinese gets English, so a French one does too.
    return L10n::isChineseLocale(L10n::localeFor(context)) ? chinese() : english();
}
