#include "toolkit/plugins/preferences/JsonFilePreferences.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(JsonFilePreferences, ValuesKeepTheirTypeAcrossReopening) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nested/preferences.json"));
    {
        toolkit::JsonFilePreferences preferences(path);
        EXPECT_TRUE(preferences.keys().isEmpty());
        EXPECT_TRUE(preferences.setBool(QStringLiteral("flag"), true));
        EXPECT_TRUE(preferences.setString(QStringLiteral("text"), QStringLiteral("true")));
        EXPECT_TRUE(preferences.setInt(QStringLiteral("count"), 9007199254740993LL));
        EXPECT_TRUE(preferences.remove(QStringLiteral("missing")));
    }
    toolkit::JsonFilePreferences reopened(path);
    EXPECT_EQ(reopened.getBool(QStringLiteral("flag")), true);
    EXPECT_EQ(reopened.getString(QStringLiteral("text")), QStringLiteral("true"));
    EXPECT_EQ(reopened.getInt(QStringLiteral("count")), 9007199254740993LL);
    EXPECT_THROW(reopened.getBool(QStringLiteral("text")), toolkit::PreferencesError);
    EXPECT_EQ(QFile(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());

    // Another writer changed the file: reload sees it.
    toolkit::JsonFilePreferences other(path);
    EXPECT_TRUE(other.remove(QStringLiteral("flag")));
    reopened.reload();
    EXPECT_FALSE(reopened.contains(QStringLiteral("flag")));
}

TEST(JsonFilePreferences, AnUnreadableFileIsAnErrorNotAnEmptyStore) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    for (const QByteArray& content :
         {QByteArray("{broken"), QByteArray("[1]"), QByteArray(R"({"nested":{"a":1}})")}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        EXPECT_THROW(toolkit::JsonFilePreferences{path}, toolkit::PreferencesError);
    }
}
