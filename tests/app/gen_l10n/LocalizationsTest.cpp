#include "app/gen_l10n/AppLocalizationsDelegate.h"
#include "app/gen_l10n/AppLocalizationsEn.h"
#include "app/gen_l10n/AppLocalizationsZh.h"
#include "app/gen_l10n/L10n.h"
#include "app/gen_l10n/LocalizationScope.h"
#include "toolkit/core/Errors.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <QSignalSpy>
#include <QWidget>

namespace {

TEST(AppLocalizationsDelegateTest, SupportAndTableByCanonicalLanguage) {
    struct Case {
        const char* tag;
        const char* table; // nullptr: unsupported
        const char* resolved;
    };
    const Case cases[] = {
        {"en_US", "en", "en_US"},      {"en_GB", "en", "en_US"},
        {"en", "en", "en_US"},         {"EN-au", "en", "en_US"},
        {"zh_CN", "zh", "zh_CN"},      {"zh_TW", "zh", "zh_CN"},
        {"zh-Hant", "zh", "zh_CN"},    {"zh_Hant_HK", "zh", "zh_CN"},
        {"zh-Hans-SG", "zh", "zh_CN"}, {"zh_CN.UTF-8", "zh", "zh_CN"},
        {"fr_FR", nullptr, "en_US"},   {"iw", nullptr, "en_US"},
        {"he_IL", nullptr, "en_US"},   {"", nullptr, "en_US"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const QString tag = QString::fromLatin1(c.tag);
        EXPECT_EQ(AppLocalizationsDelegate::isSupported(tag), c.table != nullptr);
        if (c.table) {
            EXPECT_EQ(lookupAppLocalizations(tag)->localeName(), QString::fromLatin1(c.table));
        } else {
            EXPECT_THROW(lookupAppLocalizations(tag), toolkit::StateError);
        }
        EXPECT_EQ(AppLocalizationsDelegate::resolve(tag).name(), QString::fromLatin1(c.resolved));
    }
    EXPECT_EQ(AppLocalizationsDelegate::canonicalLanguage(QStringLiteral("iw_IL")),
              QStringLiteral("he"));
}

TEST(AppLocalizationsDelegateTest, QLocaleInput) {
    EXPECT_TRUE(AppLocalizationsDelegate::isSupported(
        QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::Taiwan)));
    EXPECT_EQ(
        AppLocalizationsDelegate::resolve(QLocale(QLocale::English, QLocale::UnitedKingdom)).name(),
        QStringLiteral("en_US"));
    EXPECT_FALSE(AppLocalizationsDelegate::isSupported(QLocale(QLocale::French, QLocale::France)));
    const QList<QLocale> supported = AppLocalizationsDelegate::supportedLocales();
    ASSERT_EQ(supported.size(), 2);
    EXPECT_EQ(supported[0].name(), QStringLiteral("en_US"));
    EXPECT_EQ(supported[1].name(), QStringLiteral("zh_CN"));
}

TEST(AppLocalizationsTest, TablesHoldTheirLanguage) {
    const AppLocalizationsEn en;
    const AppLocalizationsZh zh;
    EXPECT_FALSE(en.isChinese());
    EXPECT_TRUE(zh.isChinese());
    EXPECT_EQ(en.actionReLogin, QStringLiteral("Re-login"));
    EXPECT_EQ(zh.actionReLogin, QStringLiteral("重新登录"));
    EXPECT_EQ(en.aiSummaryGenerating.arg(QStringLiteral("Detailed Summary")),
              QStringLiteral("Generating Detailed Summary..."));
    EXPECT_EQ(zh.aiSummaryGenerating.arg(QStringLiteral("详细总结")),
              QStringLiteral("正在生成详细总结..."));
    // A kind name that looks like a placeholder stays as it is.
    EXPECT_EQ(zh.aiSummaryGenerating.arg(QStringLiteral("%1")), QStringLiteral("正在生成%1..."));
}

TEST(L10nTest, PickByTableAndByLocale) {
    const AppLocalizationsEn en;
    const AppLocalizationsZh zh;
    const QString e = QStringLiteral("Retry");
    const QString z = QStringLiteral("重试");
    EXPECT_EQ(L10n::pick(&en, e, z), e);
    EXPECT_EQ(L10n::pick(&zh, e, z), z);
    EXPECT_EQ(L10n::pick(nullptr, e, z), z);
    EXPECT_EQ(L10n::pick(nullptr, e, z, false), e);

    EXPECT_TRUE(L10n::isChineseLocale(QStringLiteral("zh_TW")));
    EXPECT_TRUE(L10n::isChineseLocale(QLocale(QLocale::Chinese, QLocale::China)));
    EXPECT_FALSE(L10n::isChineseLocale(QStringLiteral("en_US")));
    EXPECT_EQ(L10n::pickForLocale(QLocale(QLocale::English, QLocale::UnitedStates), e, z), e);
}

TEST(LocalizationScopeTest, WidgetsFindTheirScopeAndHearChanges) {
    QWidget window;
    auto* child = new QWidget(&window);
    EXPECT_EQ(AppLocalizations::of(child), nullptr);

    auto* scope = new LocalizationScope(&window, QLocale(QLocale::Chinese, QLocale::Taiwan));
    EXPECT_EQ(scope->locale().name(), QStringLiteral("zh_CN"));
    ASSERT_NE(AppLocalizations::of(child), nullptr);
    EXPECT_TRUE(AppLocalizations::of(child)->isChinese());
    EXPECT_EQ(L10n::pickFor(child, QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("b"));

    struct LanguageCounter : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            count += event->type() == QEvent::LanguageChange;
            return false;
        }
    } counter;
    child->installEventFilter(&counter);
    QSignalSpy changed(scope, &LocalizationScope::changed);

    scope->setLocale(QLocale(QLocale::English, QLocale::UnitedKingdom));
    EXPECT_EQ(scope->locale().name(), QStringLiteral("en_US"));
    EXPECT_FALSE(AppLocalizations::of(child)->isChinese());
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(counter.count, 1);

    // The same resolved locale again changes nothing.
    scope->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(counter.count, 1);
}

} // namespace
