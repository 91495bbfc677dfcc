#pragma once

#include "toolkit/embedding/FrameworkErrorHook.h"

#include <QApplication>

namespace toolkit {

// The process's QApplication. An exception that escapes an event handler goes to the
// framework-error hook instead of ending the process; the event counts as not handled.
class EmbeddingApplication : public QApplication {
    Q_OBJECT
public:
    EmbeddingApplication(int& argc, char** argv);

    FrameworkErrorHook& frameworkErrorHook() { return m_errorHook; }

    bool notify(QObject* receiver, QEvent* event) override;

private:
    FrameworkErrorHook m_errorHook;
};

} // namespace toolkit
