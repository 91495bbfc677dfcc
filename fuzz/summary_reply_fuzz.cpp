// The summary service's reply body: a summary that reads must write out again.
#include "app/services/AISummaryService.h"
#include "fuzz/FuzzSupport.h"
#include "toolkit/core/Errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const SummaryResponse response =
            AISummaryService::parseResponse(fuzzsupport::bytes(data, size));
        (void)response.toJson().dump();
        (void)response.toString();
    } catch (const toolkit::FormatError&) {
    }
    return 0;
}
