// Frames from the realtime service: the envelope, the replies and the caption segment contract.
#include "app/core/realtime/RealtimeMessage.h"
#include "app/core/realtime/RealtimeProtocol.h"
#include "toolkit/core/Errors.h"

#include <cstddef>
#include <cstdint>

// Parses each input as one frame, asks the message its own questions, then hands its data, if it
// has any, to the protocol's readers. No result is compared: a finding is a crash or an unexpected
// exception.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray frame(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const RealtimeMessage message = RealtimeMessage::fromText(frame);
    (void)message.isTerminalError();
    (void)message.isSegmentSkippedWarning();
    (void)message.securityEvent();
    if (const nlohmann::json* body = message.data()) {
        (void)RealtimeProtocol::isReadyReply(*body);
        (void)RealtimeProtocol::stopResultFrom(*body);
        try {
            // The same body is tried as both types. The try encloses the loop, so a FormatError
            // for "stt" also skips "translation".
            for (const auto* type : {"stt", "translation"}) {
                if (auto segment = RealtimeProtocol::decode(QString::fromLatin1(type), *body)) {
                    (void)segment->toJson().dump();
                }
            }
        } catch (const toolkit::FormatError&) {
        }
    }
    return 0;
}
