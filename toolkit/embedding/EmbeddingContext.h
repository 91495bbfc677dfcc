#pragma once

namespace toolkit {

class BinaryMessenger;
class EmbeddingView;
class FrameworkErrorHook;
class PluginRegistry;

// What the host hands the library when it starts it: the library's side of the messenger,
// the plug-ins, the view to fill and the framework-error hook. All of it outlives the
// library's root.
class EmbeddingContext {
public:
    EmbeddingContext(BinaryMessenger& messenger, PluginRegistry& plugins, EmbeddingView& view,
                     FrameworkErrorHook& errorHook)
        : m_messenger(messenger)
        , m_plugins(plugins)
        , m_view(view)
        , m_errorHook(errorHook) {}

    BinaryMessenger& messenger() const { return m_messenger; }
    PluginRegistry& plugins() const { return m_plugins; }
    EmbeddingView& view() const { return m_view; }
    FrameworkErrorHook& frameworkErrorHook() const { return m_errorHook; }

private:
    BinaryMessenger& m_messenger;
    PluginRegistry& m_plugins;
    EmbeddingView& m_view;
    FrameworkErrorHook& m_errorHook;
};

} // namespace toolkit
