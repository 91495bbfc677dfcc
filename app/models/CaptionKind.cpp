/*
 * Converts caption kinds to their stored names and back, comparing names exactly, so "Source" is
 * no kind.
 */
#include "app/models/CaptionKind.h"

QString captionKindName(CaptionKind kind) {
    switch (kind) {
    case CaptionKind::source:
        return QStringLiteral("source");
    case CaptionKind::translation:
        return QStringLiteral("translation");
    }
    // Reached only by a value outside the enumerators, for example one cast from a number.
    return {};
}

std::optional<CaptionKind> captionKindFromName(QStringView name) {
    if (name == u"source") {
        return CaptionKind::source;
    }
    if (name == u"translation") {
        return CaptionKind::translation;
    }
    return std::nullopt;
}

QString toString(CaptionKind kind) {
    return QStringLiteral("CaptionKind.") + captionKindName(kind);
}
