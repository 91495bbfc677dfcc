/*
 * Tests that Qt's own texts, such as button labels, switch with the application's language, using
 * one known string as the probe. The object under test owns what it installs, so its lifetime is
 * part of the check.
 */
#include "app/gen_l10n/QtStandardTranslations.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

namespace {

const QLocale kChinese(QLocale::Chinese, QLocale::China);
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

QString cancelText() {
    // With no translator installed, translate returns the source text, so "Cancel" shows that
    // nothing is active.
    return QCoreApplication::translate("QPlatformTheme", "Cancel");
}

TEST(QtStandardTranslationsTest, ChineseInstallsQtsOwnTextsAndEnglishRemovesThem) {
    ASSERT_TRUE(QFileInfo::exists(QtStandardTranslations::defaultDirectory() +
                                  QStringLiteral("/qtbase_zh_CN.qm")))
        << "the package qt6-translations-l10n is missing";
    {
        QtStandardTranslations translations;
        translations.apply(kChinese);
        EXPECT_TRUE(translations.isInstalled());
        EXPECT_EQ(cancelText(), QStringLiteral("取消"));

        translations.apply(kEnglish);
        EXPECT_FALSE(translations.isInstalled());
        EXPECT_EQ(cancelText(), QStringLiteral("Cancel"));

        translations.apply(kChinese);
        // A repeat must not leave a second translator behind; the check after the block would then
        // still find Chinese.
        translations.apply(kChinese);
        EXPECT_EQ(cancelText(), QStringLiteral("取消"));
    }
    // Going away takes the translation with it.
    EXPECT_EQ(cancelText(), QStringLiteral("Cancel"));
}

TEST(QtStandardTranslationsTest, AMissingCatalogueIsReportedOnceAndLeavesEnglish) {
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    const testsupport::LogCapture log(
        [](const QString& category) { return category == QLatin1String("orvanta.app.l10n"); });
    QtStandardTranslations translations(empty.path());
    // Chinese fails twice, with English in between, yet one message is expected: the switch to
    // English must not reset what was already reported.
    for (const QLocale& locale : {kChinese, kEnglish, kChinese}) {
        translations.apply(locale);
        EXPECT_FALSE(translations.isInstalled());
        EXPECT_EQ(cancelText(), QStringLiteral("Cancel"));
    }
    ASSERT_EQ(log.messages().size(), 1);
    EXPECT_TRUE(log.messages().first().contains(QStringLiteral("zh_CN")));
}

} // namespace
