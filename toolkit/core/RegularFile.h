#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace toolkit {

// Reads the files the program finds at start. Anything there that is not a regular file (a
// FIFO, a device, a socket, a folder) is refused before a byte is read: opening a FIFO for
// reading waits for a writer for ever, and a device can stream without end.
class RegularFile {
public:
    enum class Kind { missing, regular, other };

    // What `path` names, following symbolic links; nothing is opened.
    static Kind kindOf(const QString& path);

    // The whole content of the regular file at `path`; nothing, with the reason in `error`,
    // when it is missing, not a regular file or cannot be read.
    static std::optional<QByteArray> read(const QString& path, QString* error = nullptr);
};

} // namespace toolkit
