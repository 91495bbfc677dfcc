// The version check's reply: a response that reads must write and read again to itself.
#include "app/models/VersionCheckResponse.h"
#include "fuzz/FuzzSupport.h"
#include "toolkit/core/Errors.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto* text = reinterpret_cast<const char*>(data);
    const auto body = nlohmann::json::parse(text, text + size, nullptr, false);
    if (body.is_discarded()) {
        return 0;
    }
    try {
        const VersionCheckResponse response = VersionCheckResponse::fromJson(body);
        const auto written = nlohmann::json::parse(response.toJson().dump());
        if (!(VersionCheckResponse::fromJson(written) == response)) {
            std::abort(); // the written form does not read back as the same response
        }
    } catch (const toolkit::FormatError&) {
    }
    return 0;
}
