#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <vector>

namespace testsupport {

// Collects the log lines of its lifetime in place of the installed message handler, and puts
// that handler back when it ends, also when a check ends the test early. Lines may come from
// any thread. Captures nest: the inner one collects while it lives.
class LogCapture {
public:
    struct Line {
        QtMsgType type;
        QString category;
        QString message;
    };
    // Answers whether a line of `category` is kept; runs on the logging thread.
    using CategoryFilter = std::function<bool(const QString& category)>;

    explicit LogCapture(CategoryFilter keep = {});
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> lines() const;
    // The kept messages, oldest first.
    QStringList messages() const;

    // Keeps every line but the fake service's own server log, which is the other side of
    // the wire, not the program under test.
    static bool notServerLog(const QString& category);

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

    CategoryFilter m_keep;
    std::vector<Line> m_lines;
    QtMessageHandler m_previousHandler = nullptr;
    LogCapture* m_previousCapture = nullptr;
};

} // namespace testsupport
