// The capture diagnostics snapshot as it crosses the host's channel: the message codec's bytes,
// then the client's reply check and the snapshot's own, and what is shown for support.
#include "app/services/CaptureDiagnosticsFailure.h"
#include "app/services/CaptureDiagnosticsService.h"
#include "fuzz/FuzzSupport.h"
#include "toolkit/channels/StandardMessageCodec.h"
#include "toolkit/core/Errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QCborValue reply;
    try {
        reply = toolkit::StandardMessageCodec::decode(fuzzsupport::bytes(data, size));
    } catch (const toolkit::FormatError&) {
        return 0;
    }
    try {
        const CaptureDiagnosticsSnapshot snapshot = CaptureDiagnosticsService::parseReply(reply);
        (void)snapshot.toJson(true).dump();
        for (const CaptureInput input : {CaptureInput::systemAudio, CaptureInput::microphone}) {
            (void)snapshot.recoveryFor(input);
        }
    } catch (const CaptureDiagnosticsFailure&) {
    }
    return 0;
}
