/*
 * Checks how the interface locale is chosen, stored, offered in the selector and applied to the
 * texts of the settings screen. Some tests work without a screen: they write preferences, then
 * read the locale through a fresh service or through the container's cell. Others build the
 * screen, drive its combo box and compare the visible texts with the stored keys. Both kinds share
 * the fixture's preferences, systemLocale and container, so a value has to be in place before the
 * cell or the screen that loads it is made.
 */
#include "app/screens/settings/LanguageSelector.h"
#include "tests/app/screens/settings/SettingsFixture.h"

#include <QComboBox>

namespace {

class LocaleTest : public SettingsFixture {
protected:
    LocaleService service() {
        // The lambda reads systemLocale at the moment it is called, so a service answers with
        // whatever the test has put there by then.
        return LocaleService(preferences, [this] { return systemLocale; });
    }
    LanguageSelector* selector() { return child<LanguageSelector>(screen, "language-selector"); }
    QStringList entries() {
        QStringList texts;
        QComboBox* combo = selector()->comboBox();
        for (int i = 0; i < combo->count(); ++i) {
            texts << combo->itemText(i);
        }
        return texts;
    }
    // The entry's data is compared and not its label, because the labels change with the interface
    // language. With no entry selected the data is invalid and this gives an empty string.
    QString selected() { return selector()->comboBox()->currentData().toString(); }
};

TEST_F(LocaleTest, TheSystemLocaleDecidesUntilAChoiceIsStored) {
    struct Case {
        QLocale system;
        // Empty means that the key is absent from the preferences, which is a different case from
        // a stored false.
        std::optional<bool> follow;
        std::optional<QString> stored;
        AppLocale expected;
    };
    // In the third row following is on, so the stored en_US is passed over and Hong Kong's Chinese
    // gives zhCN. In the fourth following is off, so the stored zh_CN beats the British system
    // locale. The French and German system locales both come out as enUS.
    const Case cases[] = {
        {QLocale(QLocale::French, QLocale::France), {}, {}, AppLocale::enUS()},
        {QLocale(QLocale::Chinese, QLocale::Taiwan), {}, {}, AppLocale::zhCN()},
        {QLocale(QLocale::Chinese, QLocale::HongKong), true, QStringLiteral("en_US"),
         AppLocale::zhCN()},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), false, QStringLiteral("zh_CN"),
         AppLocale::zhCN()},
        {QLocale(QLocale::Chinese, QLocale::China), false, QStringLiteral("en"),
         AppLocale{QStringLiteral("en"), QString()}},
        // Three parts are no saved locale: the system's stands.
        {QLocale(QLocale::Chinese, QLocale::China), false, QStringLiteral("en_US_POSIX"),
         AppLocale::zhCN()},
        // Nothing saved while not following: the system's too.
        {QLocale(QLocale::German, QLocale::Germany), false, {}, AppLocale::enUS()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            (c.system.name() + QStringLiteral(" ") + c.stored.value_or(QStringLiteral("-")))
                .toStdString());
        // Both keys go first, since a row that leaves a field empty would otherwise run with the
        // value set by the row before.
        preferences->remove(LocaleService::kFollowSystemLocaleKey);
        preferences->remove(LocaleService::kAppLocaleKey);
        if (c.follow) {
            preferences->setBool(LocaleService::kFollowSystemLocaleKey, *c.follow);
        }
        if (c.stored) {
            preferences->setString(LocaleService::kAppLocaleKey, *c.stored);
        }
        systemLocale = c.system;
        EXPECT_EQ(service().getCurrentLocale(), c.expected);
        // Without this the cell could still hold the locale of the previous row; the read below
        // has to load it again from the preferences just written.
        container->invalidate(localeProvider);
        EXPECT_EQ(container->read(localeProvider), c.expected) << "the cell loads it when made";
    }
}

TEST_F(LocaleTest, ChoicesAreStoredAndSwitchEveryTextOfTheScreenAtOnce) {
    signIn();
    followInterfaceLocale();
    makeScreen();
    waitReady();
    EXPECT_EQ(selected(), LanguageSelector::kSystemValue);
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("Follow System"), QStringLiteral("Chinese"),
                                      QStringLiteral("English")}));
    EXPECT_EQ(text(screen, "settings-interface-title"), QStringLiteral("Interface Settings"));

    selector()->choose(QStringLiteral("zh_CN"));
    // One choice has to write both keys. With following still on, a stored locale would be passed
    // over, as the third row of the table above shows.
    EXPECT_EQ(preferences->getString(LocaleService::kAppLocaleKey), QStringLiteral("zh_CN"));
    EXPECT_EQ(preferences->getBool(LocaleService::kFollowSystemLocaleKey), false);
    EXPECT_EQ(selected(), QStringLiteral("zh_CN"));
    // The entries are translated too, while their data stays the same, so selected() can still be
    // compared with zh_CN.
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("跟随系统"), QStringLiteral("中文"),
                                      QStringLiteral("英语")}));
    const std::pair<const char*, const char*> texts[] = {
        {"settings-interface-title", "界面设置"},
        {"settings-language-header", "界面语言"},
        {"settings-transcription-title", "转录设置"},
        {"settings-data-title", "数据设置"},
        {"settings-danger-title", "谨慎操作"},
        {"settings-about-title", "关于应用"},
        {"settings-version-label", "当前版本"},
        {"settings-auto-floating-title", "自动进入悬浮模式"},
        {"settings-processing-consent-title", "第三方处理同意"},
        {"settings-delete-account-title", "删除账户"},
        {"settings-clear-all-data-title", "清除所有数据"},
        {"settings-clear-all-data-subtitle", "删除所有保存的登录信息和设置"},
    };
    // Nothing is waited for between choose() and these reads, so the texts must have changed by
    // the time choose() returns.
    for (const auto& [name, expected] : texts) {
        EXPECT_EQ(text(screen, name), QString::fromUtf8(expected)) << name;
    }

    // Following the system again keeps the stored choice for later.
    systemLocale = QLocale(QLocale::English, QLocale::Australia);
    selector()->choose(LanguageSelector::kSystemValue);
    EXPECT_EQ(preferences->getBool(LocaleService::kFollowSystemLocaleKey), true);
    EXPECT_EQ(preferences->getString(LocaleService::kAppLocaleKey), QStringLiteral("zh_CN"));
    // The system's en_AU comes out as enUS although zh_CN is still stored: following outranks the
    // kept choice.
    EXPECT_EQ(container->read(localeProvider), AppLocale::enUS());
    EXPECT_EQ(selected(), LanguageSelector::kSystemValue);
    EXPECT_EQ(text(screen, "settings-interface-title"), QStringLiteral("Interface Settings"));
}

TEST_F(LocaleTest, TheChoiceSurvivesARestart) {
    container->notifier(localeProvider).setLocale(AppLocale::zhCN());
    restartWithSettings();
    // The same restart gives enUS in ARefusedWriteStillSwitchesThisRun, where nothing was stored,
    // so zhCN here comes from the saved choice and not from the system's locale.
    EXPECT_EQ(container->read(localeProvider), AppLocale::zhCN());
}

TEST_F(LocaleTest, ALocaleWithoutACountrySelectsNoEntry) {
    // Both keys are written before the restart, because the cell loads its locale when it is made.
    preferences->setBool(LocaleService::kFollowSystemLocaleKey, false);
    preferences->setString(LocaleService::kAppLocaleKey, QStringLiteral("en"));
    restartWithSettings();
    signIn();
    makeScreen();
    waitReady();
    // A bare "en" is a valid saved locale, but the entries carry values such as en_US and zh_CN.
    // None equals it, so the combo box shows no selection, while the cell still keeps English as
    // its language.
    EXPECT_EQ(selector()->comboBox()->currentIndex(), -1);
    EXPECT_EQ(container->read(localeProvider).toQLocale().language(), QLocale::English);
}

TEST_F(LocaleTest, ARefusedWriteStillSwitchesThisRun) {
    preferences->setSetRefused(LocaleService::kAppLocaleKey, true);
    preferences->setSetRefused(LocaleService::kFollowSystemLocaleKey, true);
    container->notifier(localeProvider).setLocale(AppLocale::zhCN());
    // The cell takes the new locale although neither key could be written. After the restart only
    // the preferences count, and the system's locale decides again.
    EXPECT_EQ(container->read(localeProvider), AppLocale::zhCN());
    EXPECT_FALSE(preferences->contains(LocaleService::kAppLocaleKey));
    restartWithSettings();
    EXPECT_EQ(container->read(localeProvider), AppLocale::enUS());
}

TEST_F(LocaleTest, DisplayNamesFollowTheInterfaceLanguage) {
    const AppLocale french{QStringLiteral("fr"), QStringLiteral("FR")};
    // The first argument is the locale to be named, the second the language to name it in: enUS
    // seen from zhCN is 英语.
    EXPECT_EQ(LocaleService::getLocaleDisplayName(AppLocale::zhCN(), AppLocale::zhCN()),
              QStringLiteral("中文"));
    EXPECT_EQ(LocaleService::getLocaleDisplayName(AppLocale::enUS(), AppLocale::zhCN()),
              QStringLiteral("英语"));
    // French has no display name here, so the result is FR, as the country part is written, and
    // not the language part fr.
    EXPECT_EQ(LocaleService::getLocaleDisplayName(french, AppLocale::enUS()), QStringLiteral("FR"));
}

} // namespace

// The selector is one row: a page taller than its content gives the row no extra height, in
// either language (the Chinese page, with fewer wrapped lines, left more spare room).
TEST_F(LocaleTest, TheSelectorKeepsItsRowHeightOnATallPage) {
    signIn();
    followInterfaceLocale();
    makeScreen();
    waitReady();
    for (const char* locale : {"en_US", "zh_CN"}) {
        SCOPED_TRACE(locale);
        selector()->choose(QString::fromLatin1(locale));
        // The heights run 680, 1400 for each language, so the second language also sees the window
        // shrink from 1400 back to 680.
        for (const int height : {680, 1400}) {
            window.resize(756, height);
            // A resize leaves layout requests in the event queue. Sending them now lets the height
            // below be measured after the new layout.
            QCoreApplication::sendPostedEvents();
            QComboBox* combo = selector()->comboBox();
            EXPECT_TRUE(testsupport::waitUntil([&] { return combo->isVisible(); }));
            // The limit is the larger of the two values, since a layout keeps a widget at its
            // minimum height even where the size hint is smaller.
            EXPECT_LE(combo->height(), std::max(combo->minimumHeight(), combo->sizeHint().height()))
                << "window height " << height;
        }
    }
}
