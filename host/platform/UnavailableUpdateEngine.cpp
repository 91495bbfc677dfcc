/*
 * Builds the inert engine and ignores the delegate it is given.
 */
#include "host/platform/UnavailableUpdateEngine.h"

namespace host {

UpdateEngineFactory UnavailableUpdateEngine::factory() {
    return [](UpdateEngineDelegate&) { return std::make_unique<UnavailableUpdateEngine>(); };
}

} // namespace host
