#pragma once

#include "toolkit/async/SharedFuture.h"
#include "toolkit/state/BasicProvider.h"
#include "toolkit/state/ProviderFamily.h"

#include <functional>
#include <memory>

namespace toolkit::state {

class ProviderContainer;

// What a cell's create function gets: access to other cells, with watch() making this cell
// depend on them. A Ref is a small handle: copy it (never keep a Ref&) to use it later, e.g. from
// a notifier. Once its cell instance is disposed, every use but mounted() throws StateError.
class Ref {
public:
    Ref(ProviderContainer& container, std::weak_ptr<detail::ElementBase> element);

    // The value of `provider`; this cell is re-created when it changes.
    template <typename Kind> typename Kind::Value watch(const BasicProvider<Kind>& provider) const;
    // The value of `provider`, without depending on it.
    template <typename Kind> typename Kind::Value read(const BasicProvider<Kind>& provider) const;
    // Listens to `provider` for as long as this cell instance lives.
    template <typename Kind, typename Callback>
    void listen(const BasicProvider<Kind>& provider, Callback callback,
                bool fireImmediately = false) const;
    // The notifier object of a notifier cell, without depending on it.
    template <typename N> N& notifier(const NotifierProvider<N>& provider) const;
    template <typename N> std::shared_ptr<N> notifierPtr(const NotifierProvider<N>& provider) const;
    // The future of a future cell; this cell is re-created when that cell is re-created (not
    // when its future finishes).
    template <typename T> SharedFuture<T> future(const FutureProvider<T>& provider) const;
    template <typename Kind> void invalidate(const BasicProvider<Kind>& provider) const;
    void invalidate(const detail::FamilyBase& family) const;
    void invalidateSelf() const;

    // Runs when this cell instance is disposed (re-created, invalidated, released, torn down).
    void onDispose(std::function<void()> callback) const;
    ProviderContainer& container() const;
    // False once this cell instance was disposed.
    bool mounted() const;

private:
    friend class detail::ElementBase;
    struct State {
        ProviderContainer* container;
        std::weak_ptr<detail::ElementBase> element;
        bool active = true;
    };

    void deactivate() const { m_state->active = false; }
    std::shared_ptr<detail::ElementBase> self() const;

    std::shared_ptr<State> m_state;
};

} // namespace toolkit::state
