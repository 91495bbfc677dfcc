#pragma once

#include <QString>

#include <optional>

namespace host {

// The signing identity of the running code: its flavor ("developerId", "adhoc" or "unknown"
// here), the signer's team identifier and the SHA-256 of its requirement text.
struct SigningIdentity {
    QString flavor = QStringLiteral("unknown");
    std::optional<QString> teamId;
    std::optional<QString> drHash;

    bool operator==(const SigningIdentity&) const = default;
};

class CodeIdentityProvider {
public:
    virtual ~CodeIdentityProvider() = default;
    // Looked at afresh on every call: a copy changed or re-signed while it runs shows at the
    // next call.
    virtual SigningIdentity currentSigningIdentity() = 0;
};

} // namespace host
