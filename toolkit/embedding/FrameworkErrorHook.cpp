/*
 * Turns an exception into text and passes it to the installed handler, or to standard error when
 * there is none. reportException builds the details and calls report, which falls back to
 * presentDefault. Each stage catches its own failures, because an exception leaving a noexcept
 * function would end the process.
 */
#include "toolkit/embedding/FrameworkErrorHook.h"

#include <cstdio>
#include <stdexcept>

namespace toolkit {

void FrameworkErrorHook::report(const FrameworkErrorDetails& details) const noexcept {
    if (!m_handler) {
        presentDefault(details);
        return;
    }
    try {
        m_handler(details);
    } catch (...) {
        // The original error is printed first, so a failing handler cannot hide it; the handler's
        // own failure follows as a second block.
        presentDefault(details);
        presentDefault({describe(std::current_exception()),
                        QStringLiteral("while reporting the error above")});
    }
}

void FrameworkErrorHook::reportException(std::exception_ptr error,
                                         const QString& context) const noexcept {
    try {
        // Building the details can itself throw, for example when memory runs out, and that
        // happens before report can catch anything.
        report({describe(error), context});
    } catch (...) {
        std::fputs("Framework error (its details could not be read)\n", stderr);
    }
}

void FrameworkErrorHook::presentDefault(const FrameworkErrorDetails& details) noexcept {
    try {
        const QByteArray text = (QStringLiteral("=== Framework error ===\n") + details.exception +
                                 QStringLiteral("\n") + details.context + QStringLiteral("\n"))
                                    .toUtf8();
        std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
        std::fflush(stderr);
    } catch (...) {
        // A constant text needs no allocation, so it can still be written when building the full
        // text failed.
        std::fputs("Framework error\n", stderr);
    }
}

QString FrameworkErrorHook::describe(std::exception_ptr error) {
    if (!error) {
        return QStringLiteral("(no exception)");
    }
    try {
        // Rethrowing is how the exception's type becomes visible; something like a thrown int ends
        // in the last branch.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("an exception of unknown type");
    }
}

} // namespace toolkit
