#pragma once

#include <QByteArray>

#include <optional>

class QIODevice;

namespace host {

// The SHA-256 of everything left to read in `device`, as lowercase hex; empty when a read
// fails. The manifest signer writes these digests and the install check compares them, so
// both use this one function.
std::optional<QByteArray> sha256Hex(QIODevice& device);

} // namespace host
