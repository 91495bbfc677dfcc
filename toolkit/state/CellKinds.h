#pragma once

#include "toolkit/async/SharedFuture.h"
#include "toolkit/core/Errors.h"
#include "toolkit/state/AsyncValue.h"
#include "toolkit/state/ProviderElement.h"
#include "toolkit/state/StateNotifier.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <type_traits>
#include <variant>

namespace toolkit::state {

class Ref;

namespace detail {

// Each kind says what its value is, what its create function gives, and how one instance is
// built and released. ProviderElement does the rest.

// A plain value (Provider, StateProvider).
template <typename T> struct ValueKind {
    using Value = T;
    using Result = T;
    using Create = std::function<T(Ref&)>;
    struct Instance {};

    static Value build(const std::shared_ptr<Ref>& ref, const Create& create,
                       KindElement<ValueKind>&) {
        return create(*ref);
    }
    static void release(KindElement<ValueKind>&) {}
    static Create constant(T value) {
        return [value = std::move(value)](Ref&) { return value; };
    }
};

// A StateNotifier object; the cell's value mirrors its state.
template <typename N> struct NotifierKind {
    using Value = typename N::State;
    using Result = std::shared_ptr<N>;
    using Create = std::function<std::shared_ptr<N>(Ref&)>;
    struct Instance {
        std::shared_ptr<N> notifier;
    };

    static Value build(const std::shared_ptr<Ref>& ref, const Create& create,
                       KindElement<NotifierKind>& element) {
        std::shared_ptr<N> notifier = create(*ref);
        if (!notifier) {
            throw StateError(QStringLiteral("Cell %1 created no notifier").arg(element.name()));
        }
        std::weak_ptr<ElementBase> weak = element.weak_from_this();
        notifier->attach([weak](const Value& next) {
            if (auto alive = weak.lock()) {
                static_cast<KindElement<NotifierKind>&>(*alive).setValueFromInstance(next);
            }
        });
        element.instance().notifier = notifier;
        return notifier->state();
    }
    static void release(KindElement<NotifierKind>& element) {
        if (auto notifier = std::exchange(element.instance().notifier, nullptr)) {
            notifier->detach();
        }
    }
    static Create constant(std::shared_ptr<N> notifier) {
        return [notifier = std::move(notifier)](Ref&) { return notifier; };
    }
};

template <typename T> QCoro::Task<T> readyTask(T value) {
    co_return value;
}
inline QCoro::Task<> readyTask() {
    co_return;
}

// The data of a future cell; a future without a value (void) gives std::monostate.
template <typename T> using FutureData = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// An asynchronous value: loading until the task finishes, then data or error.
template <typename T> struct FutureKind {
    using Value = AsyncValue<FutureData<T>>;
    using Result = QCoro::Task<T>;
    using Create = std::function<QCoro::Task<T>(Ref&)>;
    struct Instance {
        SharedFuture<T> future;
        // Identifies the instance; a late result of an older instance is dropped.
        std::shared_ptr<int> token;
    };

    static Value outcome(const SharedFuture<T>& future) {
        try {
            if constexpr (std::is_void_v<T>) {
                future.result();
                return Value::data(std::monostate{});
            } else {
                return Value::data(future.result());
            }
        } catch (...) {
            return Value::error(std::current_exception());
        }
    }

    static Value build(const std::shared_ptr<Ref>& ref, const Create& create,
                       KindElement<FutureKind>& element) {
        SharedFuture<T> future;
        try {
            future = SharedFuture<T>::fromTask(create(*ref));
        } catch (...) {
            future = SharedFuture<T>::failed(std::current_exception());
        }
        auto token = std::make_shared<int>(0);
        element.instance() = Instance{future, token};
        if (future.isFinished()) {
            return outcome(future);
        }
        std::weak_ptr<ElementBase> weak = element.weak_from_this();
        std::weak_ptr<int> weakToken = token;
        // `ref` rides along: the coroutine holds a reference to it until it finishes.
        future.then(element.context(), [weak, weakToken, ref] {
            auto alive = weak.lock();
            if (!alive || weakToken.expired()) {
                return;
            }
            auto& typed = static_cast<KindElement<FutureKind>&>(*alive);
            typed.setValueFromInstance(outcome(typed.instance().future));
        });
        return Value::loading();
    }
    static void release(KindElement<FutureKind>& element) { element.instance().token.reset(); }
    static Create constant(FutureData<T> value) {
        if constexpr (std::is_void_v<T>) {
            return [](Ref&) { return readyTask(); };
        } else {
            return [value = std::move(value)](Ref&) { return readyTask<T>(value); };
        }
    }
};

} // namespace detail
} // namespace toolkit::state
