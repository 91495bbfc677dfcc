/*
 * Runs the service's launch coroutines against a fake opener and checks two things: the message a
 * refused or failed launch carries, and the addresses that reached the opener. The fixture
 * supplies the policy, and failureOf turns each outcome into an optional message, where nullopt
 * means success. A refused address must leave the opener's list as it was, so the refusal tests
 * look at the list as well.
 */
#include "app/config/UrlLauncherService.h"
#include "app/config/UrlLauncherException.h"
#include "tests/support/CoroTest.h"
#include "toolkit/plugins/url_launcher/FakeUrlLauncher.h"

#include <gtest/gtest.h>

namespace {

class UrlLauncherServiceTest : public ::testing::Test {
protected:
    // Each call makes a new service around the same m_opener, so launches from several services
    // add up in one list. The temporary lives to the end of the full expression, long enough for
    // failureOf to run its task; a task kept in a variable would outlive its service.
    UrlLauncherService service(DistributionChannel channel = DistributionChannel::direct) {
        return UrlLauncherService(
            m_opener, ExternalNavigationPolicy(
                          channel, ServiceOrigin::parse(QStringLiteral("https://orvanta.app"),
                                                        QStringLiteral("test"))));
    }

    // The message of the launch's failure, or nothing when it succeeded.
    static std::optional<QString> failureOf(QCoro::Task<void> task) {
        // UrlLauncherException alone is turned into a message. Another exception type leaves this
        // helper, and googletest reports it as a failure of the test.
        try {
            testsupport::runCoro(std::move(task));
            return std::nullopt;
        } catch (const UrlLauncherException& error) {
            return error.message();
        }
    }

    std::shared_ptr<toolkit::FakeUrlLauncher> m_opener =
        std::make_shared<toolkit::FakeUrlLauncher>();
};

TEST_F(UrlLauncherServiceTest, OpensHttpsAddresses) {
    EXPECT_EQ(failureOf(service().launch(QStringLiteral("https://dl.example.com/orvanta.tar.gz"))),
              std::nullopt);
    ASSERT_EQ(m_opener->launched().size(), 1);
    EXPECT_EQ(m_opener->launched().first(),
              QUrl(QStringLiteral("https://dl.example.com/orvanta.tar.gz")));
}

TEST_F(UrlLauncherServiceTest, RefusesEverythingButHttps) {
    // Besides other schemes, plain paths and an empty text, the list has two texts with the right
    // scheme but no host.
    const char* texts[] = {
        "file:///etc/passwd",
        "javascript:alert(1)",
        "http://dl.example.com/x",
        "smb://server/share",
        "mailto:a@example.com",
        "ftp://example.com/",
        "not a url at all %%",
        "",
        "https://",
        "/home/user/file",
        "https:///path-only",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(failureOf(service().launch(QString::fromUtf8(text))),
                  UrlLauncherService::kInvalidLink);
    }
    EXPECT_TRUE(m_opener->launched().isEmpty());
}

TEST_F(UrlLauncherServiceTest, ChannelPages) {
    EXPECT_EQ(failureOf(service().launchRegisterPage()), std::nullopt);
    EXPECT_EQ(failureOf(service().launchTermsOfService()), std::nullopt);
    EXPECT_EQ(failureOf(service().launchPrivacyPolicy()), std::nullopt);
    EXPECT_EQ(m_opener->launched(),
              (QList<QUrl>{QUrl(QStringLiteral("https://orvanta.app/register/")),
                           QUrl(QStringLiteral("https://orvanta.app/terms/")),
                           QUrl(QStringLiteral("https://orvanta.app/privacy/"))}));

    // The refusal has a message of its own, and the list still holds just the three pages opened
    // above on the direct channel.
    EXPECT_EQ(failureOf(service(DistributionChannel::appStore).launchRegisterPage()),
              UrlLauncherService::kChannelForbidsLink);
    EXPECT_EQ(m_opener->launched().size(), 3);
}

TEST_F(UrlLauncherServiceTest, ProcessingPolicyOpensTheCanonicalPage) {
    // The link has another port and the appStore path, yet the direct service opens its own
    // /privacy/ page: the link is only checked, and the address opened comes from the policy.
    EXPECT_EQ(failureOf(service().launchProcessingPolicy(
                  QStringLiteral("https://orvanta.app:8443/app-store/privacy/"))),
              std::nullopt);
    EXPECT_EQ(m_opener->launched(),
              (QList<QUrl>{QUrl(QStringLiteral("https://orvanta.app/privacy/"))}));

    // A text that is no address at all gets the same message as a well-formed link that the policy
    // refuses.
    for (const char* link :
         {"https://orvanta.app/privacy/?lang=en", "https://orvanta.app/privacy/#",
          "http://orvanta.app/privacy/", "https://evil.example/privacy/", "::::"}) {
        SCOPED_TRACE(link);
        EXPECT_EQ(failureOf(service().launchProcessingPolicy(QString::fromLatin1(link))),
                  UrlLauncherService::kChannelForbidsPolicyLink);
    }
    EXPECT_EQ(m_opener->launched().size(), 1);
}

TEST_F(UrlLauncherServiceTest, EveryOpeningFailureIsTheBrowserMessage) {
    // A plain launch, a channel page and a policy link must all turn a failed opening into the
    // same message.
    m_opener->setResult(false);
    EXPECT_EQ(failureOf(service().launch(QStringLiteral("https://a.example/"))),
              UrlLauncherService::kBrowserUnavailable);
    EXPECT_EQ(failureOf(service().launchPrivacyPolicy()), UrlLauncherService::kBrowserUnavailable);

    m_opener->setFailure(true);
    EXPECT_EQ(
        failureOf(service().launchProcessingPolicy(QStringLiteral("https://orvanta.app/privacy/"))),
        UrlLauncherService::kBrowserUnavailable);

    EXPECT_EQ(UrlLauncherException(UrlLauncherService::kBrowserUnavailable).toString(),
              QStringLiteral("Exception: 无法打开浏览器，请检查默认浏览器设置"));
}

TEST_F(UrlLauncherServiceTest, PagesOnAPlainHttpWebOriginAreNeverOpened) {
    // The policy here has an http origin, so the terms page it builds is refused with the message
    // that launch gives for an address that is not https.
    UrlLauncherService local(
        m_opener,
        ExternalNavigationPolicy(
            DistributionChannel::direct,
            ServiceOrigin::parse(QStringLiteral("http://127.0.0.1:8000"), QStringLiteral("test"))));
    EXPECT_EQ(failureOf(local.launchTermsOfService()), UrlLauncherService::kInvalidLink);
    EXPECT_TRUE(m_opener->launched().isEmpty());
}

} // namespace
