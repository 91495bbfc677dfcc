#pragma once

#include <QString>

#include <exception>
#include <functional>

namespace toolkit {

// An error that escaped the code the toolkit was running (an event handler, a timer, a
// widget callback), as the hook receives it.
struct FrameworkErrorDetails {
    QString exception;
    // What the toolkit was doing, such as "while dispatching an event".
    QString context;
};

// The toolkit's framework-error hook. Whoever wants to observe errors reads the current
// handler, installs its own and passes errors on to the previous one. Without a handler,
// errors are dumped to the console.
class FrameworkErrorHook {
public:
    using Handler = std::function<void(const FrameworkErrorDetails&)>;

    const Handler& handler() const { return m_handler; }
    void setHandler(Handler handler) { m_handler = std::move(handler); }

    // Never throws: a handler that fails is itself reported to the console.
    void report(const FrameworkErrorDetails& details) const noexcept;
    // Reports `error` (an exception caught by the toolkit) with `context`.
    void reportException(std::exception_ptr error, const QString& context) const noexcept;

    // The default presentation: one block on standard error.
    static void presentDefault(const FrameworkErrorDetails& details) noexcept;
    static QString describe(std::exception_ptr error);

private:
    Handler m_handler;
};

} // namespace toolkit
