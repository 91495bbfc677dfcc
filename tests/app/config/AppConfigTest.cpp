/*
 * Tests how AppConfig turns two environment variables into the service and web addresses. They
 * cover the build's defaults when nothing is set, the exact URLs made from accepted overrides, the
 * refusal of bad origins for either variable, and the variable's name in the error. Each test
 * passes in its own QProcessEnvironment, so variables set on the test machine are not handed to
 * it.
 */
#include "app/config/AppConfig.h"
#include "app/config/AppConfigError.h"

#include <gtest/gtest.h>

namespace {

// An empty argument leaves its variable unset rather than set to an empty text, so environment({},
// web) overrides the web origin alone.
QProcessEnvironment environment(const QString& service, const QString& web = {}) {
    QProcessEnvironment env;
    if (!service.isEmpty()) {
        env.insert(QString::fromLatin1(AppConfig::kServiceOriginVariable), service);
    }
    if (!web.isEmpty()) {
        env.insert(QString::fromLatin1(AppConfig::kWebOriginVariable), web);
    }
    return env;
}

TEST(AppConfigTest, BuildHostGivesHttpsAndWssOnPort443) {
    // With no variables set, the hosts must come from the build macros ORVANTA_SERVICE_HOST and
    // ORVANTA_WEB_HOST.
    const AppConfig config = AppConfig::fromEnvironment(QProcessEnvironment());
    const QString host = QStringLiteral(ORVANTA_SERVICE_HOST);
    // Compared as text, so the port has to be spelled out even though 443 is the default for https
    // and wss.
    EXPECT_EQ(config.apiBaseUrl().toString(), QStringLiteral("https://%1:443/api/v1").arg(host));
    EXPECT_EQ(config.realtimeUrl().toString(),
              QStringLiteral("wss://%1:443/ws/v1/realtime").arg(host));
    // The path brings its own leading slash and is appended to the base path, not put in its
    // place.
    EXPECT_EQ(config.apiUrl(QStringLiteral("/auth/login")).toString(),
              QStringLiteral("https://%1:443/api/v1/auth/login").arg(host));
    EXPECT_EQ(config.webOrigin().host(), QStringLiteral(ORVANTA_WEB_HOST));
    EXPECT_TRUE(config.webOrigin().isSecure());
}

TEST(AppConfigTest, FixedTraitsOfThisBuild) {
    EXPECT_EQ(AppConfig::platform, QStringLiteral("linux"));
    // The literals join at compile time: version "1.2.0" and build "7" would give "1.2.0+7".
    EXPECT_EQ(AppConfig::clientVersion(), QStringLiteral(ORVANTA_VERSION "+" ORVANTA_BUILD_NUMBER));
    EXPECT_EQ(AppConfig::distributionChannel, DistributionChannel::direct);
    EXPECT_TRUE(AppConfig::stableSessionsEnabled);
    EXPECT_FALSE(AppConfig::appleSignInEnabled);
}

TEST(AppConfigTest, OriginOverridesAreAccepted) {
    struct Case {
        const char* origin;
        const char* api;
        const char* realtime;
    };
    const Case cases[] = {
        {"https://staging.example.com:8443", "https://staging.example.com:8443/api/v1",
         "wss://staging.example.com:8443/ws/v1/realtime"},
        {"https://staging.example.com/", "https://staging.example.com:443/api/v1",
         "wss://staging.example.com:443/ws/v1/realtime"},
        {"http://127.0.0.1:41234", "http://127.0.0.1:41234/api/v1",
         "ws://127.0.0.1:41234/ws/v1/realtime"},
        {"http://127.8.9.10:5000", "http://127.8.9.10:5000/api/v1",
         "ws://127.8.9.10:5000/ws/v1/realtime"},
        {"http://localhost:8080", "http://localhost:8080/api/v1",
         "ws://localhost:8080/ws/v1/realtime"},
        {"http://[::1]:9000", "http://[::1]:9000/api/v1", "ws://[::1]:9000/ws/v1/realtime"},
    };
    for (const Case& c : cases) {
        // Adds the origin to a failure message, which would otherwise not tell which row failed.
        SCOPED_TRACE(c.origin);
        const AppConfig config =
            AppConfig::fromEnvironment(environment(QString::fromLatin1(c.origin)));
        EXPECT_EQ(config.apiBaseUrl().toString(), QString::fromLatin1(c.api));
        EXPECT_EQ(config.realtimeUrl().toString(), QString::fromLatin1(c.realtime));
    }
}

TEST(AppConfigTest, MalformedOrUnsafeOriginsAreRefused) {
    // The ws and ftp rows use a loopback address, so the host gives no reason for refusal and the
    // scheme has to. A bare "?" or "@" counts as a query or user information even with nothing in
    // it.
    const char* origins[] = {
        "http://api.example.com",    // plain http off loopback
        "http://10.0.0.5:8080",      // plain http on a private, not loopback, address
        "http://128.0.0.1",          // just outside 127.0.0.0/8
        "ws://127.0.0.1:1",          // an origin is http or https
        "ftp://127.0.0.1",           //
        "https://host.example/api",  // a path
        "https://host.example?x=1",  // a query
        "https://host.example?",     // an empty query
        "https://host.example#top",  // a fragment
        "https://user@host.example", // user information
        "https://@host.example",     // empty user information
        "https://",                  // no host
        "host.example",              // no scheme
        "https://host .example",     // not a host
    };
    for (const char* origin : origins) {
        SCOPED_TRACE(origin);
        // The same origin is tried in each variable with the other one unset, so the error can
        // come only from the one under test. Both follow the same rules.
        EXPECT_THROW(AppConfig::fromEnvironment(environment(QString::fromLatin1(origin))),
                     AppConfigError);
        EXPECT_THROW(AppConfig::fromEnvironment(environment({}, QString::fromLatin1(origin))),
                     AppConfigError);
    }
}

TEST(AppConfigTest, ErrorNamesTheVariable) {
    // EXPECT_THROW alone would not show the message, so the error is caught by hand. FAIL ends the
    // test when nothing is thrown.
    try {
        AppConfig::fromEnvironment(environment(QStringLiteral("http://evil.example")));
        FAIL() << "accepted plain http off loopback";
    } catch (const AppConfigError& error) {
        // The name is written out instead of taken from kServiceOriginVariable, so renaming the
        // variable fails here too.
        EXPECT_NE(std::string(error.what()).find("ORVANTA_SERVICE_ORIGIN"), std::string::npos);
    }
}

TEST(AppConfigTest, WebOriginOverride) {
    // Mixed case in the host must come out in lower case, and the given port must be kept rather
    // than replaced by 443.
    const AppConfig config =
        AppConfig::fromEnvironment(environment({}, QStringLiteral("https://WWW.Example.com:8443")));
    EXPECT_EQ(config.webOrigin().host(), QStringLiteral("www.example.com"));
    EXPECT_EQ(config.webOrigin().port(), 8443);
}

} // namespace
