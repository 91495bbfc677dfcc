#pragma once

#include <QCoroTask>

namespace toolkit {
class EmbeddingContext;
}

namespace app {

// The library's start-up, in order: wraps the framework-error hook, creates the
// configuration, initialises the window plug-ins, adds the window listener, asks for the
// main window (without waiting for it) and puts the root, MyApp inside the state container's
// root scope, into the host's view. `context` must outlive the library's root.
QCoro::Task<void> main(toolkit::EmbeddingContext& context);

} // namespace app
