/*
 * Diverts Qt's log output into the innermost living capture. The constructor installs a static
 * handler and saves the handler and capture it replaces, and the destructor restores both, so
 * captures must end in reverse order of creation. One mutex guards the active pointer and the
 * collected lines.
 */
#include "tests/support/LogCapture.h"

#include <QMutex>
#include <QMutexLocker>

namespace testsupport {

namespace {

// Never destroyed: a line logged while the process ends may still take it.
QMutex& captureMutex() {
    static auto* mutex = new QMutex;
    return *mutex;
}

LogCapture* g_active = nullptr;

} // namespace

LogCapture::LogCapture(CategoryFilter keep)
    : m_keep(std::move(keep)) {
    const QMutexLocker lock(&captureMutex());
    m_previousCapture = std::exchange(g_active, this);
    m_previousHandler = qInstallMessageHandler(&LogCapture::handle);
}

LogCapture::~LogCapture() {
    const QMutexLocker lock(&captureMutex());
    qInstallMessageHandler(m_previousHandler);
    g_active = m_previousCapture;
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // The lock is held while the filter runs, so a filter must not log or read the capture's
    // lines.
    const QMutexLocker lock(&captureMutex());
    if (!g_active) {
        return;
    }
    const QString category = QString::fromLatin1(context.category ? context.category : "");
    if (!g_active->m_keep || g_active->m_keep(category)) {
        g_active->m_lines.push_back(Line{type, category, message});
    }
}

std::vector<LogCapture::Line> LogCapture::lines() const {
    // Copied under the lock, so callers can iterate while other threads log.
    const QMutexLocker lock(&captureMutex());
    return m_lines;
}

QStringList LogCapture::messages() const {
    QStringList messages;
    for (const Line& line : lines()) {
        messages.append(line.message);
    }
    return messages;
}

bool LogCapture::notServerLog(const QString& category) {
    return !category.startsWith(QLatin1String("qt.httpserver"));
}

} // namespace testsupport
