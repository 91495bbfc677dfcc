#pragma once

namespace toolkit {
class EmbeddingContext;
}

// The one function the library exports. It starts the library inside the context and
// answers 0, or another value when the library could not start (it says why itself).
extern "C" {
using AppEntryPointFunction = int (*)(toolkit::EmbeddingContext* context);
}

namespace toolkit {
inline constexpr char kAppEntryPointName[] = "orvanta_app_main";
}
