#pragma once

#include "toolkit/plugins/secure_storage/SecureStorage.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace toolkit {

// The lines between the program and its keychain helper process: one JSON object a line
// (JSON strings carry no raw line break), the answer under the request's id. Entries pass only
// through the two processes' pipes.
struct KeychainRequest {
    enum class Operation { read, write, remove };

    std::uint64_t id = 0;
    Operation operation = Operation::read;
    QString key;
    // What a write stores.
    QString value;

    // The line, ending in '\n'.
    QByteArray encode() const;
    // Nothing for a line that is not a whole request.
    static std::optional<KeychainRequest> decode(const QByteArray& line);
};

struct KeychainReply {
    std::uint64_t id = 0;
    // A read's entry; nothing when there is none.
    std::optional<QString> value;
    // Set when the operation failed.
    std::optional<SecureStorageError::Reason> failure;
    QString message;

    QByteArray encode() const;
    static std::optional<KeychainReply> decode(const QByteArray& line);
};

} // namespace toolkit
