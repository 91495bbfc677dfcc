// The sign-in and session replies as the sign-in state reads them (the object, its string and
// seconds fields, the user object, the token's expiry, the refresh expiry), and a stored
// session read back from the keychain's text.
#include "app/core/time/Iso8601.h"
#include "app/models/SessionCredentials.h"
#include "app/providers/auth_state/AuthReplyFields.h"
#include "fuzz/FuzzSupport.h"
#include "toolkit/core/Errors.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

namespace {

void readSessionReply(const QByteArray& body) {
    try {
        const nlohmann::json reply = authstate::decodeObject(body);
        for (const char* key : {"access_token", "refresh_token", "session_id", "user_id",
                                "refresh_expires_at", "session_mode", "error", "message"}) {
            (void)authstate::stringField(reply, key);
        }
        (void)authstate::secondsField(reply, "expires_in");
        if (const auto user = authstate::userObject(reply)) {
            for (const char* key : {"id", "email", "nickname"}) {
                (void)authstate::stringField(*user, key);
            }
        }
        // As the sign-in state does: only a three-part token has an expiry to read.
        const auto token = authstate::stringField(reply, "access_token");
        if (token && token->count(QLatin1Char('.')) == 2) {
            (void)authstate::tokenExpiry(*token);
        }
        if (const auto refresh = authstate::stringField(reply, "refresh_expires_at")) {
            (void)Iso8601::parse(*refresh);
        }
    } catch (const toolkit::FormatError&) {
    }
}

void readStoredSession(const QByteArray& text) {
    const auto stored = SessionCredentials::fromJsonString(QString::fromUtf8(text));
    if (!stored) {
        return;
    }
    // What is stored must read back as the same session.
    const auto again =
        SessionCredentials::fromJsonString(QString::fromStdString(stored->toJson().dump()));
    if (!again || again->toJson() != stored->toJson()) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray body = fuzzsupport::bytes(data, size);
    readSessionReply(body);
    readStoredSession(body);
    return 0;
}
