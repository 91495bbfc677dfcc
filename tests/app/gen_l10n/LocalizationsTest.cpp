/*
 * Tests how a locale tag becomes one of two text tables, English or Chinese, and how widgets learn
 * which one is in effect. A tag is first reduced to its language, then mapped to a supported
 * locale, and a LocalizationScope attached to a root widget makes that locale current for the
 * whole application. The scope tests share this application-wide state, so each lets its roots go
 * before it ends.
 */
#include "app/gen_l10n/AppLocalizationsDelegate.h"
#include "app/gen_l10n/AppLocalizationsEn.h"
#include "app/gen_l10n/AppLocalizationsZh.h"
#include "app/gen_l10n/L10n.h"
#include "app/gen_l10n/LocalizationScope.h"
#include "toolkit/core/Errors.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QSignalSpy>
#include <QWidget>

#include <memory>

namespace {

TEST(AppLocalizationsDelegateTest, SupportAndTableByCanonicalLanguage) {
    struct Case {
        const char* tag;
        const char* table; // nullptr: unsupported
        const char* resolved;
    };
    // Case, separator, script, region and encoding suffix don't affect the choice: "EN-au" gives
    // table en and locale en_US, "zh_Hant_HK" gives zh and zh_CN. Unsupported languages and the
    // empty tag have no table, yet still resolve to en_US.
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
            // Lookup is strict where resolve is lenient: "fr_FR" throws here but resolves to en_US
            // below. Code with an arbitrary tag has to resolve it or check isSupported before it
            // looks up a table.
            EXPECT_THROW(lookupAppLocalizations(tag), toolkit::StateError);
        }
        EXPECT_EQ(AppLocalizationsDelegate::resolve(tag).name(), QString::fromLatin1(c.resolved));
    }
    // "iw" is the old code for Hebrew and becomes "he". Neither is supported, so the cases above
    // can't show this step.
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
    // The order is checked too: the first entry is also the locale that unsupported languages fall
    // back to.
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
    // The table passed in decides, with no scope in existence.
    EXPECT_EQ(L10n::pick(&en, e, z), e);
    EXPECT_EQ(L10n::pick(&zh, e, z), z);

    EXPECT_TRUE(L10n::isChineseLocale(QStringLiteral("zh_TW")));
    EXPECT_TRUE(L10n::isChineseLocale(QLocale(QLocale::Chinese, QLocale::China)));
    EXPECT_FALSE(L10n::isChineseLocale(QStringLiteral("en_US")));
    EXPECT_EQ(L10n::pickForLocale(QLocale(QLocale::English, QLocale::UnitedStates), e, z), e);
}

// Counts the LanguageChange events a widget receives.
struct LanguageCounter : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        // The comparison adds 1 for a language change and 0 for other events; returning false lets
        // the widget still receive the event.
        count += event->type() == QEvent::LanguageChange;
        return false;
    }
};

TEST(LocalizationScopeTest, OneSourceForPlacedAndUnplacedWidgets) {
    const QString e = QStringLiteral("a");
    const QString z = QStringLiteral("b");
    // This widget never gets a parent, so what it reads can't come from walking up to a root.
    QWidget loose;
    // No root yet: the locale a run starts in, never "no table".
    ASSERT_NE(AppLocalizations::of(&loose), nullptr);
    EXPECT_EQ(L10n::localeFor(&loose).name(), QStringLiteral("en_US"));
    EXPECT_EQ(L10n::pickFor(&loose, e, z), e);
    EXPECT_EQ(L10n::pickFor(nullptr, e, z), e);

    LanguageCounter looseCounter;
    loose.installEventFilter(&looseCounter);
    auto root = std::make_unique<QWidget>();
    // Taiwan resolves to zh_CN, so the scope reports the resolved locale, not the one it was
    // given. The scope isn't deleted here; it is expected to end with its root.
    auto* scope = new LocalizationScope(root.get(), QLocale(QLocale::Chinese, QLocale::Taiwan));
    EXPECT_EQ(&LocalizationScope::current(), scope);
    EXPECT_EQ(scope->locale().name(), QStringLiteral("zh_CN"));
    // A widget that is not below the root reads the root's language and heard the change.
    EXPECT_TRUE(AppLocalizations::of(&loose)->isChinese());
    EXPECT_EQ(L10n::pickForLocaleOf(&loose, e, z), z);
    EXPECT_EQ(L10n::pickFor(nullptr, e, z), z);
    // Creating the scope counts as a change, because the language went from the starting English
    // to Chinese.
    EXPECT_EQ(looseCounter.count, 1);

    // Created after the scope, so its count starts at zero while the loose widget's already stands
    // at 1.
    auto* child = new QWidget(root.get());
    LanguageCounter childCounter;
    child->installEventFilter(&childCounter);
    QSignalSpy changed(scope, &LocalizationScope::changed);

    // Coming from zh_CN, en_GB resolves to en_US: one signal, and one event for each widget,
    // inside the root or not.
    scope->setLocale(QLocale(QLocale::English, QLocale::UnitedKingdom));
    EXPECT_EQ(scope->locale().name(), QStringLiteral("en_US"));
    EXPECT_FALSE(AppLocalizations::of(child)->isChinese());
    EXPECT_FALSE(AppLocalizations::of(&loose)->isChinese());
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(childCounter.count, 1);
    EXPECT_EQ(looseCounter.count, 2);

    // The same resolved locale again changes nothing.
    scope->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(childCounter.count, 1);

    // Back to Chinese, then the root goes: the run's first locale is in effect again.
    scope->setLocale(QLocale(QLocale::Chinese, QLocale::China));
    EXPECT_EQ(looseCounter.count, 3);
    // Destroying the root must end its scope as well, or the loose widget would go on reading
    // Chinese.
    root.reset();
    EXPECT_EQ(L10n::localeFor(&loose).name(), QStringLiteral("en_US"));
    // The last event may still be queued, so it is delivered before counting. The four are: scope
    // created, English set, Chinese set, root gone.
    QCoreApplication::sendPostedEvents(&loose, QEvent::LanguageChange);
    EXPECT_EQ(looseCounter.count, 4);
}

TEST(LocalizationScopeTest, ANewerScopeTakesOverUntilItGoes) {
    QWidget first;
    new LocalizationScope(&first, QLocale(QLocale::Chinese, QLocale::China));
    {
        // The second scope is current while this block runs; when its widget is destroyed, the
        // older scope, which still exists, must take over again, not the starting locale.
        QWidget second;
        new LocalizationScope(&second, QLocale(QLocale::English, QLocale::UnitedStates));
        EXPECT_FALSE(LocalizationScope::current().table().isChinese());
    }
    EXPECT_TRUE(LocalizationScope::current().table().isChinese());
}

} // namespace
