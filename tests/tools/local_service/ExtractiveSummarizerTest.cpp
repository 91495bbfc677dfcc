/*
 * Checks an extractive summarizer on short fixed texts, from the split into sentences to the
 * finished summary. The summaries rest on the two steps tested first: sentences are the pieces
 * that get picked, and content words decide the scores. The functions are static, so the tests
 * share no state.
 */
#include "tools/orvanta-local-service/ExtractiveSummarizer.h"

#include <gtest/gtest.h>

using localsummary::ExtractiveSummarizer;

TEST(ExtractiveSummarizerTest, SplitsSentencesAtStopsLineEndsAndLongUnpunctuatedRuns) {
    // The stop in "3.5" ends nothing because no space follows it, while the line break after
    // "Really?" and the double space vanish from the pieces.
    EXPECT_EQ(
        ExtractiveSummarizer::sentences(QStringLiteral("It costs 3.5 euros. Really?\nYes!  Fine")),
        QStringList({QStringLiteral("It costs 3.5 euros."), QStringLiteral("Really?"),
                     QStringLiteral("Yes!"), QStringLiteral("Fine")}));
    EXPECT_EQ(ExtractiveSummarizer::sentences(QStringLiteral("今天很好。明天下雨！")),
              QStringList({QStringLiteral("今天很好。"), QStringLiteral("明天下雨！")}));
    // Recogniser output has no punctuation at all.
    QStringList words;
    for (int i = 0; i < 70; ++i) {
        words.append(QStringLiteral("w%1").arg(i));
    }
    const QStringList pieces = ExtractiveSummarizer::sentences(words.join(QLatin1Char(' ')));
    // The last piece starts at w60, so the 70 words fall into 30 + 30 + 10.
    ASSERT_EQ(pieces.size(), 3);
    EXPECT_EQ(pieces[0].split(QLatin1Char(' ')).size(), ExtractiveSummarizer::kMaxSentenceWords);
    EXPECT_EQ(pieces[2], words.mid(60).join(QLatin1Char(' ')));
}

TEST(ExtractiveSummarizerTest, ContentWordsLeaveOutStopWordsAndPairChineseCharacters) {
    EXPECT_EQ(ExtractiveSummarizer::contentWords(QStringLiteral("The Market is open, and we go!")),
              QStringList({QStringLiteral("market"), QStringLiteral("open")}));
    // Neighbouring characters overlap in pairs, and no pair contains 的.
    EXPECT_EQ(ExtractiveSummarizer::contentWords(QStringLiteral("天气很好的 market")),
              QStringList({QStringLiteral("天气"), QStringLiteral("气很"), QStringLiteral("很好"),
                           QStringLiteral("market")}));
}

TEST(ExtractiveSummarizerTest, KindsPickTheHighestScoringSentencesInTheirOrderOrTheTopWords) {
    const QString text = QStringLiteral(
        "The budget meeting moved to Friday. Lunch was pasta. The budget needs cuts before "
        "Friday's meeting. Someone mentioned weather. Budget cuts hit travel first. Bye.");
    // Of six sentences, two for a basic summary and three for a detailed one.
    EXPECT_EQ(ExtractiveSummarizer::summarize(text, QStringLiteral("basic")),
              QStringLiteral("The budget meeting moved to Friday. The budget needs cuts before "
                             "Friday's meeting."));
    EXPECT_EQ(ExtractiveSummarizer::summarize(text, QStringLiteral("detailed")),
              QStringLiteral("The budget meeting moved to Friday. The budget needs cuts before "
                             "Friday's meeting. Budget cuts hit travel first."));
    // "budget" occurs three times; "meeting", "friday" (also counted in "Friday's") and "cuts"
    // twice. Ties keep the order of first appearance, and the list ends at eight words.
    EXPECT_EQ(ExtractiveSummarizer::summarize(text, QStringLiteral("keywords")),
              QStringLiteral("budget, meeting, friday, cuts, moved, lunch, pasta, needs"));
    EXPECT_EQ(ExtractiveSummarizer::summarize(QString(), QStringLiteral("basic")), QString());
}
