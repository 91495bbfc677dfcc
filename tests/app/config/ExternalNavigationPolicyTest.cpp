/*
 * Checks which pages of one https origin a distribution channel may open, and which
 * processing-policy links it takes for its privacy page. Both tests go through policy(), which
 * builds a fresh value per call, so no state passes between them. PagesPerChannel compares whole
 * addresses as text, while ProcessingPolicyLinks compares the returned address with the one the
 * same channel gives for its privacy target.
 */
#include "app/config/ExternalNavigationPolicy.h"

#include <gtest/gtest.h>

namespace {

const QString kWebHost = QStringLiteral("orvanta.app");

ExternalNavigationPolicy policy(DistributionChannel channel) {
    return ExternalNavigationPolicy(
        channel,
        ServiceOrigin::parse(QStringLiteral("https://") + kWebHost, QStringLiteral("test")));
}

QString urlFor(DistributionChannel channel, ExternalNavigationTarget target) {
    const auto url = policy(channel).urlFor(target);
    // A refused target becomes a text that no page address equals, so one EXPECT_EQ covers both
    // outcomes, as for registration on appStore.
    return url ? url->toString() : QStringLiteral("<none>");
}

TEST(ExternalNavigationPolicyTest, PagesPerChannel) {
    using T = ExternalNavigationTarget;
    const auto direct = DistributionChannel::direct;
    const auto store = DistributionChannel::appStore;
    EXPECT_EQ(urlFor(direct, T::registration), QStringLiteral("https://orvanta.app/register/"));
    EXPECT_EQ(urlFor(direct, T::terms), QStringLiteral("https://orvanta.app/terms/"));
    EXPECT_EQ(urlFor(direct, T::privacy), QStringLiteral("https://orvanta.app/privacy/"));
    EXPECT_EQ(urlFor(direct, T::support), QStringLiteral("https://orvanta.app/contact/"));
    EXPECT_EQ(urlFor(store, T::registration), QStringLiteral("<none>"));
    EXPECT_EQ(urlFor(store, T::terms), QStringLiteral("https://orvanta.app/app-store/terms/"));
    EXPECT_EQ(urlFor(store, T::privacy), QStringLiteral("https://orvanta.app/app-store/privacy/"));
    EXPECT_EQ(urlFor(store, T::support), QStringLiteral("https://orvanta.app/app-store/support/"));
}

TEST(ExternalNavigationPolicyTest, ProcessingPolicyLinks) {
    struct Case {
        const char* link;
        bool accepted;
    };
    // Both channels must take either channel's privacy path, another port and a host in other
    // letter case. A bare ? or # is refused like a full query or fragment, and so is an empty user
    // part before the @. The path /privacy/../terms/ shows that beginning with the right path is
    // not enough.
    const Case cases[] = {
        {"https://orvanta.app/privacy/", true},
        {"https://orvanta.app/app-store/privacy/", true},
        {"https://orvanta.app:8443/privacy/", true},
        {"https://ORVANTA.app/privacy/", true},
        {"https://orvanta.app/privacy/?lang=en", false},
        {"https://orvanta.app/privacy/?", false},
        {"https://orvanta.app/privacy/#", false},
        {"https://orvanta.app/privacy/#section", false},
        {"https://user@orvanta.app/privacy/", false},
        {"https://@orvanta.app/privacy/", false},
        {"https://user:pw@orvanta.app/privacy/", false},
        {"http://orvanta.app/privacy/", false},
        {"https://evil.example/privacy/", false},
        {"https://orvanta.app.evil.example/privacy/", false},
        {"https://orvanta.app/privacy", false},
        {"https://orvanta.app/terms/", false},
        {"https://orvanta.app/privacy/../terms/", false},
        {"file:///privacy/", false},
    };
    for (const auto channel : {DistributionChannel::direct, DistributionChannel::appStore}) {
        // Must hold a value on both channels, as it is dereferenced for every accepted link;
        // PagesPerChannel expects the same.
        const auto own = policy(channel).urlFor(ExternalNavigationTarget::privacy);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.link);
            const auto destination =
                policy(channel).processingPolicyDestination(QUrl(QString::fromLatin1(c.link)));
            ASSERT_EQ(destination.has_value(), c.accepted);
            if (destination) {
                // Never the given address: the channel's own page.
                EXPECT_EQ(*destination, *own);
            }
        }
    }
}

} // namespace
