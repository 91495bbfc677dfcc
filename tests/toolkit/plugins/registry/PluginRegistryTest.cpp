/*
 * Checks that a registry throws MissingPluginError for a plug-in nobody set, and otherwise hands
 * back the very object it was given. A second suite asks the path provider for four folders and
 * examines each on the real file system, so its outcome depends on the account and machine that
 * run it.
 */
#include "toolkit/plugins/PluginRegistry.h"
#include "toolkit/core/Errors.h"
#include "toolkit/plugins/package_info/PackageInfo.h"
#include "toolkit/plugins/path_provider/StandardPathProvider.h"
#include "toolkit/plugins/preferences/InMemoryPreferences.h"

#include <gtest/gtest.h>

#include <QFileInfo>

TEST(PluginRegistry, AnUnregisteredPluginIsAClearError) {
    toolkit::PluginRegistry registry;
    // A try block instead of EXPECT_THROW, because the text of the message is checked too; FAIL()
    // ends the test if the call returns.
    try {
        registry.windowManager();
        FAIL() << "expected MissingPluginError";
    } catch (const toolkit::MissingPluginError& error) {
        EXPECT_STREQ(error.what(), "No window manager plug-in is registered");
    }
    EXPECT_THROW(registry.preferences(), toolkit::MissingPluginError);
    EXPECT_THROW(registry.urlLauncher(), toolkit::MissingPluginError);
}

TEST(PluginRegistry, HandsOutTheRegisteredInstances) {
    toolkit::PluginRegistry registry;
    auto preferences = std::make_unique<toolkit::InMemoryPreferences>();
    // Taken before the move, which leaves the unique_ptr null. Comparing addresses later shows
    // that the registry returns this object and not another one.
    auto* expected = preferences.get();
    registry.setPreferences(std::move(preferences));
    registry.setPackageInfo(std::make_unique<toolkit::PackageInfo>(
        QStringLiteral("orvanta"), QStringLiteral("com.orvanta.app"), QStringLiteral("1.2.3"),
        QStringLiteral("45")));

    EXPECT_EQ(&registry.preferences(), expected);
    EXPECT_EQ(registry.packageInfo().version(), QStringLiteral("1.2.3"));
    EXPECT_EQ(registry.packageInfo().buildNumber(), QStringLiteral("45"));
}

TEST(StandardPathProvider, AnswersFoldersThatExist) {
    toolkit::StandardPathProvider paths;
    for (const QString& path :
         {paths.applicationDocumentsDirectory(), paths.applicationSupportDirectory(),
          paths.applicationCacheDirectory(), paths.temporaryDirectory()}) {
        const QFileInfo info(path);
        EXPECT_TRUE(info.isAbsolute()) << path.toStdString();
        EXPECT_TRUE(info.isDir()) << path.toStdString();
        EXPECT_TRUE(info.isWritable()) << path.toStdString();
    }
}
