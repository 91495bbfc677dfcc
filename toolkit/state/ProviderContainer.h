#pragma once

#include "toolkit/async/SharedFuture.h"
#include "toolkit/core/Errors.h"
#include "toolkit/state/BasicProvider.h"
#include "toolkit/state/ProviderElement.h"
#include "toolkit/state/ProviderFamily.h"
#include "toolkit/state/Ref.h"
#include "toolkit/state/Subscription.h"

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <vector>

class QObject;

namespace toolkit::state {

namespace detail {

template <typename> inline constexpr bool kAlwaysFalse = false;

template <typename T> struct IsOptional : std::false_type {};
template <typename T> struct IsOptional<std::optional<T>> : std::true_type {};

template <typename F> struct FirstParameter {};
template <typename C, typename R, typename A, typename... Rest>
struct FirstParameter<R (C::*)(A, Rest...)> {
    using type = A;
};
template <typename C, typename R, typename A, typename... Rest>
struct FirstParameter<R (C::*)(A, Rest...) const> {
    using type = A;
};
template <typename C, typename R, typename A, typename... Rest>
struct FirstParameter<R (C::*)(A, Rest...) noexcept> {
    using type = A;
};
template <typename C, typename R, typename A, typename... Rest>
struct FirstParameter<R (C::*)(A, Rest...) const noexcept> {
    using type = A;
};

// Whether a callback spells its first parameter as a std::optional (generic lambdas do not).
template <typename F, typename = void> struct TakesOptionalPrevious : std::false_type {};
template <typename F>
struct TakesOptionalPrevious<F,
                             std::void_t<typename FirstParameter<decltype(&F::operator())>::type>>
    : IsOptional<std::remove_cvref_t<typename FirstParameter<decltype(&F::operator())>::type>> {};

// Listeners take (std::optional<V> previous, next), (previous, next) or just (next). With
// fireImmediately there is no previous: the optional form gets nullopt, the plain form gets
// next twice.
template <typename V, typename Callback>
std::function<void(const V*, const V&)> adaptListener(Callback callback) {
    if constexpr (TakesOptionalPrevious<Callback>::value) {
        return [callback = std::move(callback)](const V* previous, const V& next) mutable {
            callback(previous ? std::optional<V>(*previous) : std::nullopt, next);
        };
    } else if constexpr (std::is_invocable_v<Callback&, const V&, const V&>) {
        return [callback = std::move(callback)](const V* previous, const V& next) mutable {
            callback(previous ? *previous : next, next);
        };
    } else if constexpr (std::is_invocable_v<Callback&, const V&>) {
        return
            [callback = std::move(callback)](const V*, const V& next) mutable { callback(next); };
    } else {
        static_assert(kAlwaysFalse<Callback>,
                      "a listener takes (previous, next), (optional previous, next) or (next)");
    }
}

} // namespace detail

// Owns the cells: each is created on first use, kept until invalidated (or, for autoDispose
// cells, until nothing listens to it or watches it), and disposed when the container is
// destroyed, the newest instance first. Main thread only.
class ProviderContainer {
public:
    ProviderContainer();
    ~ProviderContainer();

    ProviderContainer(const ProviderContainer&) = delete;
    ProviderContainer& operator=(const ProviderContainer&) = delete;

    // The current value; creates the cell on first use and rethrows a failed create.
    template <typename Kind> typename Kind::Value read(const BasicProvider<Kind>& provider) {
        return element(provider)->value();
    }

    // Calls `callback(previous, next)` after every change of the cell's value (equal values do
    // not count); with fireImmediately also now, with the current value.
    template <typename Kind, typename Callback>
    [[nodiscard]] Subscription listen(const BasicProvider<Kind>& provider, Callback callback,
                                      bool fireImmediately = false) {
        using V = typename Kind::Value;
        auto target = element(provider);
        target->ensureBuilt();
        auto entry = target->addListener(detail::adaptListener<V>(std::move(callback)));
        Subscription subscription(target, entry);
        if (fireImmediately) {
            const V current = target->value();
            entry->callback(nullptr, current);
        }
        return subscription;
    }

    // Drops the cell's instance (its disposal callbacks run now) and those of the cells that
    // watch it; re-created at once when something listens, else on next use.
    template <typename Kind> void invalidate(const BasicProvider<Kind>& provider) {
        if (auto found = existing(provider.id())) {
            found->invalidate();
        }
    }
    // Invalidates every cell of the family.
    void invalidate(const detail::FamilyBase& family);

    template <typename T>
    void set(const StateProvider<T>& provider, std::type_identity_t<T> value) {
        auto target = element(provider);
        target->ensureBuilt();
        target->setValueFromInstance(std::move(value));
    }

    // Replaces the value with `fn(current)`.
    template <typename T, typename Fn> void update(const StateProvider<T>& provider, Fn fn) {
        auto target = element(provider);
        T next = fn(static_cast<const T&>(target->value()));
        target->setValueFromInstance(std::move(next));
    }

    // The notifier object; valid until the cell is re-created or disposed (keep notifierPtr to
    // hold on to it longer).
    template <typename N> N& notifier(const NotifierProvider<N>& provider) {
        return *notifierPtr(provider);
    }
    template <typename N> std::shared_ptr<N> notifierPtr(const NotifierProvider<N>& provider) {
        auto target = element(provider);
        target->ensureBuilt();
        return target->instance().notifier;
    }

    // The future of the cell's current instance; awaiting it never re-creates the cell.
    template <typename T> SharedFuture<T> future(const FutureProvider<T>& provider) {
        auto target = element(provider);
        target->ensureBuilt();
        return target->instance().future;
    }

    // For tests: replaces the cell's create function, or gives it a fixed value (for a future
    // cell, the data; for a notifier cell, the object). Only before the cell is first used.
    template <typename Kind, typename Replacement>
    void overrideWith(const BasicProvider<Kind>& provider, Replacement replacement) {
        if (existing(provider.id())) {
            throw StateError(
                QStringLiteral("Cell %1 is already in use; override it before its first use")
                    .arg(provider.name()));
        }
        typename Kind::Create create;
        if constexpr (std::is_invocable_v<Replacement&, Ref&>) {
            create = typename Kind::Create(std::move(replacement));
        } else {
            create = Kind::constant(std::move(replacement));
        }
        m_overrides[provider.id()] = std::move(create);
    }

    // For tests: replaces the create function (Ref&, key) of every cell of the family.
    template <typename Member, typename K, typename Fn>
    void overrideWith(const BasicFamily<Member, K>& family, Fn create) {
        checkFamilyUnused(family);
        using MemberCreate = typename Member::Create;
        using FamilyCreate = typename BasicFamily<Member, K>::Create;
        std::function<MemberCreate(const detail::KeyBase&)> factory =
            [fn = FamilyCreate(std::move(create))](const detail::KeyBase& key) -> MemberCreate {
            const K& value = static_cast<const detail::FamilyKey<K>&>(key).value();
            return [fn, value](Ref& ref) { return fn(ref, value); };
        };
        m_familyOverrides[family.origin()] = std::move(factory);
    }

    // Whether the cell currently lives in this container.
    template <typename Kind> bool exists(const BasicProvider<Kind>& provider) const {
        return existing(provider.id()) != nullptr;
    }

    // The cell's element, created (not built) on first use.
    template <typename Kind>
    std::shared_ptr<detail::KindElement<Kind>> element(const BasicProvider<Kind>& provider) {
        using Element = detail::KindElement<Kind>;
        if (auto found = existing(provider.id())) {
            return std::static_pointer_cast<Element>(found);
        }
        checkNotTornDown(provider.name());
        typename Kind::Create create = provider.create();
        if (auto replaced = m_overrides.find(provider.id()); replaced != m_overrides.end()) {
            create = std::any_cast<typename Kind::Create>(replaced->second);
        } else if (provider.id().key) {
            auto replacedFamily = m_familyOverrides.find(provider.id().origin);
            if (replacedFamily != m_familyOverrides.end()) {
                create =
                    std::any_cast<std::function<typename Kind::Create(const detail::KeyBase&)>>(
                        replacedFamily->second)(*provider.id().key);
            }
        }
        auto created = std::make_shared<Element>(*this, provider.id(), provider.name(),
                                                 provider.isAutoDispose(), std::move(create));
        mount(created);
        return created;
    }

private:
    friend class detail::ElementBase;
    friend class Ref;

    std::shared_ptr<detail::ElementBase> existing(const detail::ProviderId& id) const;
    void mount(std::shared_ptr<detail::ElementBase> element);
    void checkNotTornDown(const QString& name) const;
    void checkFamilyUnused(const detail::FamilyBase& family) const;
    [[noreturn]] void throwCycle(const detail::ElementBase& target) const;

    void beginBatch() { ++m_batchDepth; }
    void endBatch();
    void flushRebuilds();
    void scheduleRebuild(detail::ElementBase& element);
    void scheduleAutoDisposeCheck(detail::ElementBase& element);
    void processDisposals();
    std::uint64_t nextSequence() { return ++m_sequence; }

    std::unordered_map<detail::ProviderId, std::shared_ptr<detail::ElementBase>,
                       detail::ProviderIdHash>
        m_elements;
    std::unordered_map<detail::ProviderId, std::any, detail::ProviderIdHash> m_overrides;
    std::unordered_map<const void*, std::any> m_familyOverrides;
    std::vector<std::weak_ptr<detail::ElementBase>> m_pendingRebuilds;
    std::vector<std::weak_ptr<detail::ElementBase>> m_disposeCandidates;
    std::vector<const detail::ElementBase*> m_buildStack;
    std::unique_ptr<QObject> m_context;
    int m_batchDepth = 0;
    bool m_flushing = false;
    bool m_disposalPosted = false;
    bool m_tearingDown = false;
    std::uint64_t m_sequence = 0;
};

// Ref's templates need the container.

template <typename Kind>
typename Kind::Value Ref::watch(const BasicProvider<Kind>& provider) const {
    auto me = self();
    auto target = m_state->container->element(provider);
    if (target == me || target->isBuilding()) {
        m_state->container->throwCycle(*target);
    }
    // Depends on the target even when its create failed, so a change can mend it.
    try {
        target->ensureBuilt();
    } catch (...) {
        me->addDependency(*target, true);
        throw;
    }
    me->addDependency(*target, true);
    return target->value();
}

template <typename Kind> typename Kind::Value Ref::read(const BasicProvider<Kind>& provider) const {
    self();
    return m_state->container->read(provider);
}

template <typename Kind, typename Callback>
void Ref::listen(const BasicProvider<Kind>& provider, Callback callback,
                 bool fireImmediately) const {
    auto me = self();
    me->addOwnedSubscription(
        m_state->container->listen(provider, std::move(callback), fireImmediately));
}

template <typename N> N& Ref::notifier(const NotifierProvider<N>& provider) const {
    self();
    return m_state->container->notifier(provider);
}

template <typename N>
std::shared_ptr<N> Ref::notifierPtr(const NotifierProvider<N>& provider) const {
    self();
    return m_state->container->notifierPtr(provider);
}

template <typename T> SharedFuture<T> Ref::future(const FutureProvider<T>& provider) const {
    auto me = self();
    auto target = m_state->container->element(provider);
    if (target == me || target->isBuilding()) {
        m_state->container->throwCycle(*target);
    }
    target->ensureBuilt();
    me->addDependency(*target, false);
    return target->instance().future;
}

template <typename Kind> void Ref::invalidate(const BasicProvider<Kind>& provider) const {
    self();
    m_state->container->invalidate(provider);
}

} // namespace toolkit::state
