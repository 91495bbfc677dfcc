#pragma once

#include "toolkit/core/Errors.h"
#include "toolkit/embedding/EmbeddingContext.h"
#include "toolkit/state/Provider.h"

namespace toolkit {
class BinaryMessenger;
class PluginRegistry;
} // namespace toolkit

// What the host handed the library at start. The entry point overrides
// embeddingContextProvider with it; everything else reaches the host's messenger and
// plug-ins through the two cells below (tests override those directly).
inline const toolkit::state::Provider<toolkit::EmbeddingContext*> embeddingContextProvider(
    [](toolkit::state::Ref&) -> toolkit::EmbeddingContext* {
        throw toolkit::StateError(QStringLiteral("The library runs without its host"));
    },
    QStringLiteral("embeddingContextProvider"));

inline const toolkit::state::Provider<toolkit::PluginRegistry*> pluginRegistryProvider(
    [](toolkit::state::Ref& ref) { return &ref.watch(embeddingContextProvider)->plugins(); },
    QStringLiteral("pluginRegistryProvider"));

inline const toolkit::state::Provider<toolkit::BinaryMessenger*> binaryMessengerProvider(
    [](toolkit::state::Ref& ref) { return &ref.watch(embeddingContextProvider)->messenger(); },
    QStringLiteral("binaryMessengerProvider"));
