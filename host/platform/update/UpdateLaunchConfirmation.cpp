/*
 * Reads a descriptor number from the environment, writes one byte to it and closes it. An unset or
 * unusable variable makes it return with nothing written.
 */
#include "host/platform/update/UpdateLaunchConfirmation.h"

#include <QByteArray>
#include <QtGlobal>

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <unistd.h>

namespace host {

void UpdateLaunchConfirmation::confirm() {
    const QByteArray text = qgetenv("ORVANTA_UPDATE_READY_FD");
    if (text.isEmpty()) {
        return;
    }
    // Programs started from here must not inherit the helper's channel.
    qunsetenv("ORVANTA_UPDATE_READY_FD");
    int fd = -1;
    const auto [end, error] = std::from_chars(text.constData(), text.constEnd(), fd);
    // The whole text must be an open descriptor above the standard streams: "3x" leaves a rest,
    // "2" would be stderr, and F_GETFD fails on a closed number.
    if (error != std::errc() || end != text.constEnd() || fd < 3 || ::fcntl(fd, F_GETFD) < 0) {
        return;
    }
    const char byte = 'r';
    ssize_t written = 0;
    do {
        written = ::write(fd, &byte, 1);
    } while (written < 0 && errno == EINTR);
    ::close(fd);
}

} // namespace host
