#pragma once

#include "toolkit/state/CellKinds.h"
#include "toolkit/state/ProviderId.h"

#include <QString>

#include <memory>
#include <utility>

namespace toolkit::state {

// keepAlive: the cell lives until invalidated or the container is torn down.
// autoDispose: the cell is released once nothing listens to it or watches it any more.
enum class Disposal { keepAlive, autoDispose };
inline constexpr Disposal keepAlive = Disposal::keepAlive;
inline constexpr Disposal autoDispose = Disposal::autoDispose;

namespace detail {
struct FamilyMemberTag {};
} // namespace detail

// A constant cell descriptor. Its identity (not its address) names the cell in a container:
// copies name the same cell; a family gives one identity per key.
template <typename Kind> class BasicProvider {
public:
    using Value = typename Kind::Value;
    using Create = typename Kind::Create;

    BasicProvider(Create create, QString name, Disposal disposal = Disposal::keepAlive)
        : m_def(std::make_shared<const Def>(Def{std::move(create), std::move(name), disposal}))
        , m_id{m_def.get(), nullptr} {}

    // A member of a family.
    BasicProvider(detail::FamilyMemberTag, Create create, QString name, Disposal disposal,
                  detail::ProviderId id)
        : m_def(std::make_shared<const Def>(Def{std::move(create), std::move(name), disposal}))
        , m_id(std::move(id)) {}

    const QString& name() const { return m_def->name; }
    bool isAutoDispose() const { return m_def->disposal == Disposal::autoDispose; }
    const Create& create() const { return m_def->create; }
    const detail::ProviderId& id() const { return m_id; }

private:
    struct Def {
        Create create;
        QString name;
        Disposal disposal;
    };
    std::shared_ptr<const Def> m_def;
    detail::ProviderId m_id;
};

// A value created on first use: Provider<std::shared_ptr<Service>>(create(Ref&), name).
template <typename T> class Provider : public BasicProvider<detail::ValueKind<T>> {
public:
    using BasicProvider<detail::ValueKind<T>>::BasicProvider;
};

// A writable value: initial(Ref&) gives the first value; container.set / update replace it.
template <typename T> class StateProvider : public BasicProvider<detail::ValueKind<T>> {
public:
    using BasicProvider<detail::ValueKind<T>>::BasicProvider;
};

// A StateNotifier<S> object: read/watch/listen give its state S, container.notifier(p) the object.
template <typename N> class NotifierProvider : public BasicProvider<detail::NotifierKind<N>> {
public:
    using BasicProvider<detail::NotifierKind<N>>::BasicProvider;
};

// An asynchronous value: read/watch/listen give AsyncValue<T>, container.future(p) a
// SharedFuture<T> that any number of callers can await.
template <typename T> class FutureProvider : public BasicProvider<detail::FutureKind<T>> {
public:
    using BasicProvider<detail::FutureKind<T>>::BasicProvider;
};

} // namespace toolkit::state
