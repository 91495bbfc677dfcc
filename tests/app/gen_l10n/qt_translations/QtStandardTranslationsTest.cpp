#include "app/gen_l10n/QtStandardTranslations.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

namespace {

const QLocale kChinese(QLocale::Chinese, QLocale::China);
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

QString cancelText() {
    return QCoreApplication::translate("QPlatformTheme", "Cancel");
}

// Collects the messages of one logging category while it lives.
class CategoryMessages {
public:
    explicit CategoryMessages(const char* category) {
        s_category = category;
        s_messages = &m_messages;
        m_previous = qInstallMessageHandler(&CategoryMessages::handle);
    }
    ~CategoryMessages() {
        qInstallMessageHandler(m_previous);
        s_messages = nullptr;
    }
    const QStringList& messages() const { return m_messages; }

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message) {
        if (s_messages && context.category && qstrcmp(context.category, s_category) == 0) {
            s_messages->append(message);
        }
    }

    static inline const char* s_category = nullptr;
    static inline QStringList* s_messages = nullptr;
    QStringList m_messages;
    QtMessageHandler m_previous = nullptr;
};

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
        translations.apply(kChinese);
        EXPECT_EQ(cancelText(), QStringLiteral("取消"));
    }
    // Going away takes the translation with it.
    EXPECT_EQ(cancelText(), QStringLiteral("Cancel"));
}

TEST(QtStandardTranslationsTest, AMissingCatalogueIsReportedOnceAndLeavesEnglish) {
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    CategoryMessages log("orvanta.app.l10n");
    QtStandardTranslations translations(empty.path());
    for (const QLocale& locale : {kChinese, kEnglish, kChinese}) {
        translations.apply(locale);
        EXPECT_FALSE(translations.isInstalled());
        EXPECT_EQ(cancelText(), QStringLiteral("Cancel"));
    }
    ASSERT_EQ(log.messages().size(), 1);
    EXPECT_TRUE(log.messages().first().contains(QStringLiteral("zh_CN")));
}

} // namespace
