/*
 * Pins down the language lists offered to the user: which target codes remain for a given source,
 * in what order, and which name a code is shown under. Expected sizes are fixed numbers, so adding
 * or removing a language means updating them here.
 */
#include "app/core/LanguageSupport.h"
#include "app/gen_l10n/AppLocalizationsEn.h"
#include "app/gen_l10n/AppLocalizationsZh.h"

#include <gtest/gtest.h>

namespace {

QStringList firstCodes(const QStringList& codes, int count) {
    // mid stops at the end of the list, so a list that is too short fails the comparison instead
    // of reading past it.
    return codes.mid(0, count);
}

TEST(LanguageSupportTest, TargetsPutThePreferredFirstAndNeverTheSource) {
    const auto& languages = LanguageSupport::instance();
    // A listed source is taken out of the 21 targets, which leaves 20. The codes auto and en-GB
    // and a missing source take nothing out: en-GB is not treated as en. With yue removed from the
    // preferred run, de moves up to fifth place.
    const struct {
        std::optional<QString> source;
        int size;
        QStringList first;
    } rows[] = {
        {QStringLiteral("en"), 20, QStringLiteral("zh ja ko yue").split(u' ')},
        {QStringLiteral("yue"), 20, QStringLiteral("zh en ja ko de").split(u' ')},
        {QStringLiteral("zh"), 20, QStringLiteral("en ja ko yue").split(u' ')},
        {QStringLiteral("auto"), 21, QStringLiteral("zh en ja").split(u' ')},
        {std::nullopt, 21, QStringLiteral("zh en ja").split(u' ')},
        {QStringLiteral("en-GB"), 21, QStringLiteral("zh en ja").split(u' ')},
    };
    for (const auto& row : rows) {
        QStringList targets = languages.getAvailableTargetCodes(row.source);
        EXPECT_EQ(targets.size(), row.size)
            << row.source.value_or(QStringLiteral("<none>")).toStdString();
        EXPECT_EQ(firstCodes(targets, int(row.first.size())), row.first);
        if (row.source) {
            EXPECT_FALSE(targets.contains(*row.source));
        }
        // removeDuplicates returns how many entries it removed and changes the list, so it comes
        // last.
        EXPECT_EQ(targets.removeDuplicates(), 0);
    }
}

TEST(LanguageSupportTest, NamesFollowTheTextTableAndUnknownCodesStayAsTheyAre) {
    const auto& languages = LanguageSupport::instance();
    const AppLocalizationsEn english;
    const AppLocalizationsZh chinese;
    EXPECT_EQ(languages.getDisplayName(QStringLiteral("auto"), &chinese),
              QStringLiteral("自动检测"));
    EXPECT_EQ(languages.getDisplayName(QStringLiteral("yue"), &english),
              QStringLiteral("Cantonese"));
    // Without a text table the language's own name is used.
    EXPECT_EQ(languages.getDisplayName(QStringLiteral("de"), nullptr), QStringLiteral("Deutsch"));
    EXPECT_EQ(languages.getDisplayName(QStringLiteral("pt-BR"), &english), QStringLiteral("pt-BR"));

    const auto options = languages.getSourceLanguageOptions(&english);
    // The 21 languages plus the auto entry, which comes first.
    ASSERT_EQ(options.size(), 22);
    EXPECT_EQ(options.first().value(QStringLiteral("code")), QStringLiteral("auto"));
    EXPECT_EQ(options.first().value(QStringLiteral("name")), QStringLiteral("Auto Detect"));
    for (const auto& option : options) {
        EXPECT_TRUE(option.contains(QStringLiteral("name")) &&
                    option.contains(QStringLiteral("code")));
    }
    const auto targets = languages.getAvailableTargets(QStringLiteral("en"), &chinese);
    EXPECT_EQ(targets.first().value(QStringLiteral("name")), QStringLiteral("中文"));
}

} // namespace
