#pragma once

#include "app/models/CaptionSegment.h"

#include <optional>
#include <string>
#include <string_view>

// The stored text of a caption segment, written and read without building a JSON tree:
// long sessions store and reread tens of thousands of them at once. The text is exactly
// the compact JSON of `CaptionSegment::toJson`.
class CaptionPayload {
public:
    static std::string encode(const CaptionSegment& segment);
    static void encodeInto(std::string& out, const CaptionSegment& segment);

    // The segment when `text` is exactly what `encode` writes for some segment; nothing for
    // any other text, which the general JSON reader then judges.
    static std::optional<CaptionSegment> decodeCanonical(std::string_view text);

    // Any stored text: the canonical form quickly, anything else through the JSON reader.
    // Throws toolkit::FormatError for a text that is not a caption segment.
    static CaptionSegment decode(std::string_view text, bool* canonical = nullptr);
};
