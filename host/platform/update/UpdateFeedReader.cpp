/*
 * Turns a downloaded feed into release items in two steps. signedBody splits off the signature at
 * the end and returns the bytes it covers, and parse reads those bytes as RSS. parse checks no
 * signature itself, so it must be given what signedBody returned. A broken document yields nothing
 * at all, while an incomplete item is dropped alone.
 */
#include "host/platform/update/UpdateFeedReader.h"

#include "host/platform/update/UpdateSignature.h"

#include <QXmlStreamReader>

#include <charconv>

namespace {

// Accepts plain decimal digits with blanks around them. Twenty digits is the length of the largest
// 64-bit value, 18446744073709551615; a larger number of that length fails in from_chars. "12 MB"
// fails because the digits end early, and "-1" because no sign is taken.
std::optional<std::uint64_t> feedUnsigned(const QString& text) {
    const QByteArray digits = text.trimmed().toLatin1();
    if (digits.isEmpty() || digits.size() > 20) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.constData(), digits.constEnd(), value);
    if (error != std::errc() || end != digits.constEnd()) {
        return std::nullopt;
    }
    return value;
}

// Decoding stops at a foreign character instead of skipping it, and the result must have exactly
// the asked size, so a cut-off signature gives none.
std::optional<QByteArray> feedBase64(const QString& text, qsizetype size) {
    const auto decoded = QByteArray::fromBase64Encoding(
        text.trimmed().toLatin1(),
        QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != size) {
        return std::nullopt;
    }
    return decoded.decoded;
}

struct FeedItemFields {
    QString version;
    QString build;
    QString minimumSystem;
    QString maximumSystem;
    QString size;
    QString signature;
    QString notes;
    QString url;
    QString enclosureLength;
    bool hasEnclosure = false;
};

// Gives none when the enclosure, version, build, size or signature is missing or unreadable. The
// enclosure's length may be absent, but an unreadable one counts as a disagreement, since an empty
// optional never equals a filled one: size "1000" with length "999" or "abc" drops the item.
std::optional<host::UpdateFeedItem> feedItemFrom(const FeedItemFields& fields) {
    const auto size = feedUnsigned(fields.size);
    const auto signature = feedBase64(fields.signature, host::UpdateSignature::kSignatureBytes);
    if (!fields.hasEnclosure || fields.version.trimmed().isEmpty() ||
        fields.build.trimmed().isEmpty() || !size || !signature) {
        return std::nullopt;
    }
    // A second size that disagrees leaves the item in doubt.
    if (!fields.enclosureLength.isEmpty() && feedUnsigned(fields.enclosureLength) != size) {
        return std::nullopt;
    }
    host::UpdateFeedItem item;
    // A missing, invalid or relative address does not drop the item; its downloadUrl is just left
    // unset.
    const QUrl url(fields.url.trimmed(), QUrl::StrictMode);
    if (url.isValid() && !url.isRelative()) {
        item.release.downloadUrl = url;
    }
    item.release.displayVersion = fields.version.trimmed();
    item.release.buildVersion = fields.build.trimmed();
    item.release.minimumSystemVersion = fields.minimumSystem.trimmed();
    item.release.maximumSystemVersion = fields.maximumSystem.trimmed();
    item.release.contentLength = *size;
    item.archiveSignature = *signature;
    item.releaseNotesLink = fields.notes.trimmed();
    return item;
}

// Reads one <item>; the reader stands on its start element.
FeedItemFields feedReadItem(QXmlStreamReader& xml) {
    FeedItemFields fields;
    // Each branch must consume its element to the end. Otherwise the loop would take that
    // element's end for the end of the item and miss the fields after it.
    while (xml.readNextStartElement()) {
        const auto name = xml.name();
        // The feed's own fields count only in this namespace; a plain "version" element is
        // skipped. When a field is repeated, the last one wins.
        if (xml.namespaceUri() == host::UpdateFeedReader::kNamespace) {
            QString* target = nullptr;
            if (name == u"version") {
                target = &fields.version;
            } else if (name == u"build") {
                target = &fields.build;
            } else if (name == u"minimumSystemVersion") {
                target = &fields.minimumSystem;
            } else if (name == u"maximumSystemVersion") {
                target = &fields.maximumSystem;
            } else if (name == u"size") {
                target = &fields.size;
            } else if (name == u"edSignature") {
                target = &fields.signature;
            } else if (name == u"releaseNotesLink") {
                target = &fields.notes;
            }
            if (target) {
                *target = xml.readElementText(QXmlStreamReader::SkipChildElements);
            } else {
                xml.skipCurrentElement();
            }
        } else if (xml.namespaceUri().isEmpty() && name == u"enclosure") {
            fields.hasEnclosure = true;
            fields.url = xml.attributes().value(QStringLiteral("url")).toString();
            fields.enclosureLength = xml.attributes().value(QStringLiteral("length")).toString();
            xml.skipCurrentElement();
        } else {
            xml.skipCurrentElement();
        }
    }
    return fields;
}

} // namespace

namespace host {

// Everything before the signature is the signed body, byte for byte, so even a changed blank in it
// makes the check fail.
std::optional<QByteArray> UpdateFeedReader::signedBody(const QByteArray& document,
                                                       const QByteArray& publicKey) {
    if (document.size() > kLargestFeed) {
        return std::nullopt;
    }
    // The last occurrence is taken, so the same text earlier in the feed stays part of the signed
    // body.
    const qsizetype at = document.lastIndexOf(kSignaturePrefix);
    if (at < 0) {
        return std::nullopt;
    }
    const QByteArray trailer = document.mid(at).trimmed();
    const qsizetype prefixSize = qsizetype(qstrlen(kSignaturePrefix));
    const qsizetype suffixSize = qsizetype(qstrlen(kSignatureSuffix));
    // Nothing but blanks may follow the suffix. The length test keeps a prefix and suffix that
    // overlap from giving a negative length below.
    if (!trailer.endsWith(kSignatureSuffix) || trailer.size() < prefixSize + suffixSize) {
        return std::nullopt;
    }
    const QByteArray encoded = trailer.mid(prefixSize, trailer.size() - prefixSize - suffixSize);
    const auto signature =
        feedBase64(QString::fromLatin1(encoded), UpdateSignature::kSignatureBytes);
    const QByteArray body = document.left(at);
    if (!signature || !UpdateSignature::verifyDetached(body, *signature, publicKey)) {
        return std::nullopt;
    }
    return body;
}

std::optional<std::vector<UpdateFeedItem>> UpdateFeedReader::parse(const QByteArray& body) {
    QXmlStreamReader xml(body);
    std::vector<UpdateFeedItem> items;
    // The two flags track the way in: the first element must be a plain rss, then elements are
    // skipped until channel, and after that items are collected.
    bool sawRss = false;
    bool sawChannel = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::DTD) {
            // Entities are not for a feed; no declaration is read at all.
            return std::nullopt;
        }
        if (token != QXmlStreamReader::StartElement) {
            continue;
        }
        if (!sawRss) {
            if (xml.name() != u"rss" || !xml.namespaceUri().isEmpty()) {
                return std::nullopt;
            }
            sawRss = true;
        } else if (!sawChannel) {
            if (xml.name() != u"channel") {
                xml.skipCurrentElement();
                continue;
            }
            sawChannel = true;
        } else if (xml.name() == u"item" && xml.namespaceUri().isEmpty()) {
            // feedReadItem leaves the reader on the item's end, so the next readNext goes on
            // behind it.
            if (auto item = feedItemFrom(feedReadItem(xml))) {
                items.push_back(std::move(*item));
            }
        } else {
            xml.skipCurrentElement();
        }
    }
    // The loop also ends on a syntax error, so items read before one are thrown away here. A
    // channel without usable items is no error and gives an empty list.
    if (xml.hasError() || !sawChannel) {
        return std::nullopt;
    }
    return items;
}

} // namespace host
