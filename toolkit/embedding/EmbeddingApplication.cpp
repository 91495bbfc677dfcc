/*
 * Qt sends its events through notify, so one catch-all here covers the handlers behind it. The
 * reporting call is noexcept, so a failing report cannot throw out of the catch block.
 */
#include "toolkit/embedding/EmbeddingApplication.h"

namespace toolkit {

EmbeddingApplication::EmbeddingApplication(int& argc, char** argv)
    : QApplication(argc, argv) {}

bool EmbeddingApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        m_errorHook.reportException(std::current_exception(),
                                    QStringLiteral("while dispatching an event"));
        return false;
    }
}

} // namespace toolkit
