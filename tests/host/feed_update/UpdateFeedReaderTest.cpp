/*
 * Checks how an update feed is accepted: first the signature over its raw bytes, then the XML
 * those bytes hold. Small feeds are built as text and altered with replace() to make each bad
 * variant. signedBody() returns the exact bytes that were signed, and parse() takes a feed without
 * a document signature, so the two steps are tested apart.
 */
#include "host/platform/update/UpdateFeedReader.h"
#include "tests/host/feed_update/FeedTestKit.h"

#include <gtest/gtest.h>

using host::UpdateFeedReader;

namespace {

// The signature is filler of 64 bytes, the length of an Ed25519 signature; parse() accepts it
// without verifying it. The size appears twice, as an element and as the enclosure's length, so a
// test can change one and make them disagree.
QByteArray feedItem(const QByteArray& build, const QByteArray& extra = {}) {
    const QByteArray signature = QByteArray(64, 'x').toBase64();
    return "<item><orvanta:version>1.0." + build + "</orvanta:version><orvanta:build>" + build +
           "</orvanta:build><orvanta:size>10</orvanta:size><orvanta:edSignature>" + signature +
           "</orvanta:edSignature>" + extra + "<enclosure url=\"https://u.test/updates/direct/" +
           build + "\" length=\"10\"/></item>";
}

QByteArray feedDocument(const QByteArray& items, const QByteArray& prologue = {}) {
    return "<?xml version=\"1.0\"?>" + prologue +
           "<rss version=\"2.0\" xmlns:orvanta=\"urn:orvanta:update-feed:1\"><channel>" + items +
           "</channel></rss>\n";
}

TEST(UpdateFeedReader, OnlyTheSignedBytesCountAndAnythingAddedBreaksTheSignature) {
    const auto keys = feedtest::TestKeys::generate();
    const QByteArray body = feedDocument(feedItem("2"));
    const QByteArray document = feedtest::signFeed(body, keys.secretKey);
    EXPECT_EQ(UpdateFeedReader::signedBody(document, keys.publicKey), body);

    QByteArray changed = document;
    // One digit is swapped for another, so the length stays the same and only the signature can
    // give the change away.
    changed.replace("<orvanta:build>2<", "<orvanta:build>9<");
    EXPECT_FALSE(UpdateFeedReader::signedBody(changed, keys.publicKey).has_value());
    // An item slipped in after the signature is never read.
    EXPECT_FALSE(UpdateFeedReader::signedBody(document + feedItem("9"), keys.publicKey));
    // A good signature by another key is refused, and so is a feed with no signature.
    EXPECT_FALSE(UpdateFeedReader::signedBody(document, feedtest::TestKeys::generate().publicKey));
    EXPECT_FALSE(UpdateFeedReader::signedBody(body, keys.publicKey));
}

TEST(UpdateFeedReader, KeepsWellFormedItemsAndLeavesOutTheRest) {
    const QByteArray items =
        feedItem("3") +
        // No signature, a size that is not a number, and a second size that disagrees.
        "<item><orvanta:version>1.0.4</orvanta:version><orvanta:build>4</orvanta:build>"
        "<orvanta:size>10</orvanta:size><enclosure url=\"https://u.test/updates/direct/4\"/>"
        "</item>" +
        feedItem("5").replace("<orvanta:size>10<", "<orvanta:size>ten<") +
        feedItem("6").replace("length=\"10\"", "length=\"11\"") +
        // Only blanks where the version and the build belong.
        feedItem("8").replace("<orvanta:version>1.0.8<", "<orvanta:version>   <") +
        feedItem("9").replace("<orvanta:build>9<", "<orvanta:build>\n\t<") +
        feedItem("7", "<orvanta:minimumSystemVersion>2.36</orvanta:minimumSystemVersion>"
                      "<orvanta:releaseNotesLink>https://u.test/notes</orvanta:releaseNotesLink>"
                      "<unknown>ignored</unknown>");
    const auto parsed = UpdateFeedReader::parse(feedDocument(items));
    ASSERT_TRUE(parsed.has_value());
    // A bad item costs only itself. Of the seven items, builds 4, 5, 6, 8 and 9 drop out, and 3
    // and 7 remain in feed order.
    ASSERT_EQ(parsed->size(), 2u);
    EXPECT_EQ((*parsed)[0].release.buildVersion, QStringLiteral("3"));
    const host::UpdateFeedItem& last = (*parsed)[1];
    EXPECT_EQ(last.release.displayVersion, QStringLiteral("1.0.7"));
    EXPECT_EQ(last.release.minimumSystemVersion, QStringLiteral("2.36"));
    EXPECT_EQ(last.release.contentLength, 10u);
    EXPECT_EQ(last.releaseNotesLink, QStringLiteral("https://u.test/notes"));
    EXPECT_EQ(last.release.downloadUrl, QUrl(QStringLiteral("https://u.test/updates/direct/7")));
    // The signature is handed on decoded from base64, as 64 raw bytes.
    EXPECT_EQ(last.archiveSignature, QByteArray(64, 'x'));
}

TEST(UpdateFeedReader, RefusesDocumentsThatAreNotAFeedOrDeclareEntities) {
    EXPECT_FALSE(UpdateFeedReader::parse("<html><channel/></html>").has_value());
    // Sixty characters end inside the namespace of the opening rss tag, so the XML is cut off
    // before any item.
    EXPECT_FALSE(UpdateFeedReader::parse(feedDocument(feedItem("2")).left(60)).has_value());
    // The entity is declared but not used, so the declaration alone must be enough for a refusal.
    // Nested entities can expand a small document to a huge one.
    const QByteArray entities = "<!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\">]>";
    EXPECT_FALSE(UpdateFeedReader::parse(feedDocument(feedItem("2"), entities)).has_value());
}

} // namespace
