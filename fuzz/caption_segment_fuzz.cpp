// Stored caption segments read back from JSON; a segment that reads must write and read again
// to the same JSON.
#include "app/models/CaptionSegment.h"
#include "toolkit/core/Errors.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto* text = reinterpret_cast<const char*>(data);
    const auto value = nlohmann::ordered_json::parse(text, text + size, nullptr, false);
    if (value.is_discarded() || !value.is_object()) {
        return 0;
    }
    try {
        const CaptionSegment segment = CaptionSegment::fromJson(value);
        const auto written = segment.toJson();
        if (CaptionSegment::fromJson(written).toJson() != written) {
            std::abort(); // the stored form does not survive a round trip
        }
    } catch (const toolkit::FormatError&) {
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
