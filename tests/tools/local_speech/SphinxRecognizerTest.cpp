// PocketSphinx on real (synthetic) speech: two sentences with a pause between them, fed in
// 200 ms chunks as the program sends them.
#include "tools/orvanta-local-service/SphinxRecognizer.h"
#include "tests/tools/local_speech/SpokenAudio.h"

#include <gtest/gtest.h>

namespace {

const QString kFirst = QStringLiteral("we are going to the market to buy some bread and fruit");
const QString kSecond = QStringLiteral("the president said on monday that the economy is growing");

} // namespace

TEST(SphinxRecognizerTest, SettlesEachUtteranceAtItsPauseAndHearsMostOfItsWords) {
    const QByteArray first = spokenaudio::speak(kFirst, QStringLiteral("en-us+m1"));
    const QByteArray second = spokenaudio::speak(kSecond, QStringLiteral("en-us+f2"));
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    // Each 1200 ms pause is 38400 bytes, or six chunks. The noise is added to the joined audio, so
    // the pauses are not pure digital silence.
    const QByteArray audio =
        spokenaudio::withNoise(spokenaudio::silence(500) + first + spokenaudio::silence(1200) +
                               second + spokenaudio::silence(1200));

    localspeech::SphinxRecognizer recognizer(localspeech::SphinxModel::debianEnglish());
    QStringList partials;
    QStringList settled;
    for (qsizetype at = 0; at < audio.size(); at += 6400) {
        const auto step = recognizer.feed(audio.mid(at, 6400));
        // Both fields are checked on each step, so one that carries a partial and a settled text
        // has both recorded.
        if (step.partial) {
            partials.append(*step.partial);
        }
        if (step.settled) {
            settled.append(*step.settled);
        }
    }
    EXPECT_FALSE(recognizer.finish()); // the pauses settled everything

    // Must stop the test on failure, because both entries are indexed below.
    ASSERT_EQ(settled.size(), 2) << settled.join(QStringLiteral(" | ")).toStdString();
    // Half of the first sentence is 6 of its 12 words; half of the second is 5 of 10.
    EXPECT_GE(spokenaudio::shareOfWordsHeard(kFirst, settled[0]), 0.5) << settled[0].toStdString();
    EXPECT_GE(spokenaudio::shareOfWordsHeard(kSecond, settled[1]), 0.5) << settled[1].toStdString();
    // The text grows while it is heard, before each pause settles it.
    EXPECT_GE(partials.size(), 4);
}

TEST(SphinxRecognizerTest, AModelThatIsNotThereIsRefused) {
    localspeech::SphinxModel model = localspeech::SphinxModel::debianEnglish();
    // Only the dictionary path is changed, so the list of missing files equals this one entry only
    // where the model's other files are installed.
    model.dictionary = QStringLiteral("/nonexistent/cmudict.dict");
    EXPECT_EQ(model.missingFiles(), QStringList{model.dictionary});
    // The braces matter: with parentheses the statement would declare a new variable called model
    // instead of building a recogniser from this one.
    EXPECT_THROW(localspeech::SphinxRecognizer{model}, std::runtime_error);
}
