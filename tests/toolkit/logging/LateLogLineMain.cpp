// Logs through the redacting handler while the process ends: from the destructor of an object
// made before main, which runs after every static the run itself created is gone (the state of
// the handler and the secret registry among them), as a late line from a library's global or a
// thread still ending would. The line must still leave redacted, and the process end cleanly.
#include "toolkit/logging/RedactingMessageHandler.h"
#include "toolkit/logging/SecretRegistry.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace {

const char* const kSecret = "late-secret-5d1e";

// What left the process; never destroyed, so the lines written at exit have a place to go.
struct Written {
    QMutex mutex;
    QStringList lines;
};
Written& written() {
    static Written* const lines = new Written;
    return *lines;
}

void keepLine(QtMsgType, const QMessageLogContext&, const QString& message) {
    QMutexLocker lock(&written().mutex);
    written().lines.append(message);
}

bool wasWritten(const QString& line) {
    QMutexLocker lock(&written().mutex);
    return written().lines.contains(line);
}

class LogsWhenDestroyed {
public:
    ~LogsWhenDestroyed() {
        for (int i = 0; i < 3; ++i) {
            toolkit::registerSecret(QStringLiteral("late-registered-%1").arg(i));
            qWarning("late line %d %s late-registered-%d", i, kSecret, i);
        }
        for (int i = 0; i < 3; ++i) {
            const QString expected = QStringLiteral("late line %1 <redacted> <redacted>").arg(i);
            if (!wasWritten(expected)) {
                std::fprintf(stderr, "FAIL: \"%s\" did not leave the process\n",
                             qUtf8Printable(expected));
                std::_Exit(1);
            }
        }
        std::puts("late lines left redacted");
    }
};

// Made before main on purpose, so it is destroyed after the statics main creates.
LogsWhenDestroyed g_logsWhenDestroyed;

} // namespace

int main() {
    qInstallMessageHandler(&keepLine);
    toolkit::RedactingMessageHandler::install();
    toolkit::registerSecret(QString::fromLatin1(kSecret));
    qWarning("during the run %s", kSecret);
    if (!wasWritten(QStringLiteral("during the run <redacted>"))) {
        std::fputs("FAIL: the line during the run was not redacted\n", stderr);
        return 1;
    }
    return 0;
}
