#pragma once

#include "host/platform/update/UpdateFeedItem.h"

#include <QByteArray>

#include <optional>
#include <vector>

namespace host {

// Reads the update feed: an RSS 2.0 document whose items carry our own namespace, followed
// by one comment that holds the Ed25519 signature of every byte before it. Only the signed
// bytes are ever parsed.
//
//   <rss version="2.0" xmlns:orvanta="urn:orvanta:update-feed:1"><channel><item>
//     <orvanta:version>2.0.0</orvanta:version> <orvanta:build>2</orvanta:build>
//     <orvanta:minimumSystemVersion>2.36</orvanta:minimumSystemVersion>
//     <orvanta:size>1234</orvanta:size> <orvanta:edSignature>base64</orvanta:edSignature>
//     <orvanta:releaseNotesLink>https://...</orvanta:releaseNotesLink>
//     <enclosure url="https://..." length="1234" type="application/gzip"/>
//   </item></channel></rss>
//   <!-- orvanta-signature:base64 -->
class UpdateFeedReader {
public:
    static inline const QString kNamespace = QStringLiteral("urn:orvanta:update-feed:1");
    static constexpr const char* kSignaturePrefix = "<!-- orvanta-signature:";
    static constexpr const char* kSignatureSuffix = " -->";
    // A feed is a few items; anything longer is refused unread.
    static constexpr qsizetype kLargestFeed = 1 << 20;

    // The signed part of `document` when its closing signature verifies with `publicKey`.
    static std::optional<QByteArray> signedBody(const QByteArray& document,
                                                const QByteArray& publicKey);
    // The releases of a signed body; an item that lacks a field or has a malformed one is
    // left out. None when the body is not such a document (or declares a DTD).
    static std::optional<std::vector<UpdateFeedItem>> parse(const QByteArray& body);
};

} // namespace host
