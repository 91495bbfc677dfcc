#include "toolkit/logging/RedactingMessageHandler.h"

#include "toolkit/logging/SecretRegistry.h"

#include <QMutex>
#include <QMutexLocker>
#include <QtGlobal>

#include <cstdio>

namespace toolkit {

namespace {

struct RedactingHandlerState {
    QMutex mutex;
    bool installed = false;
    QtMessageHandler previous = nullptr;
};

// Never destroyed: a line logged while the process ends (from a library's global or a thread
// still finishing) reaches the handler after the statics of the run are gone.
RedactingHandlerState& redactingHandlerState() {
    static RedactingHandlerState* const state = new RedactingHandlerState;
    return *state;
}

void redactAndPassOn(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const QString redacted = SecretRegistry::shared().redact(message);
    // Qt hands back its default handler when none was installed, and a line that races the
    // installation waits for it here.
    RedactingHandlerState& state = redactingHandlerState();
    QtMessageHandler previous = nullptr;
    {
        QMutexLocker lock(&state.mutex);
        previous = state.previous;
    }
    if (previous) {
        previous(type, context, redacted);
    } else {
        std::fprintf(stderr, "%s\n", qUtf8Printable(redacted));
    }
}

} // namespace

void RedactingMessageHandler::install() {
    RedactingHandlerState& state = redactingHandlerState();
    QMutexLocker lock(&state.mutex);
    if (state.installed) {
        return;
    }
    state.installed = true;
    state.previous = qInstallMessageHandler(&redactAndPassOn);
}

} // namespace toolkit
