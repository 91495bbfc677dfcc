#pragma once

#include "toolkit/core/Errors.h"
#include "toolkit/state/ProviderId.h"
#include "toolkit/state/Subscription.h"

#include <QString>

#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

class QObject;

namespace toolkit::state {

class ProviderContainer;
class Ref;

namespace detail {

struct ListenerEntryBase {
    virtual ~ListenerEntryBase() = default;
    bool active = true;
};

template <typename V> struct ListenerEntry final : ListenerEntryBase {
    explicit ListenerEntry(std::function<void(const V*, const V&)> callback)
        : callback(std::move(callback)) {}
    // previous is null when there was none (fireImmediately, or after a failed first build)
    std::function<void(const V*, const V&)> callback;
};

// Values that compare equal do not notify; values without == always do.
template <typename V> bool sameValue(const V& a, const V& b) {
    if constexpr (std::equality_comparable<V>) {
        return a == b;
    } else {
        return false;
    }
}

void reportFailure(const QString& where, std::exception_ptr failure);

// The state of one cell inside one container: its current instance, the cells it watches and
// those that watch it, its listeners and disposal callbacks.
class ElementBase : public std::enable_shared_from_this<ElementBase> {
public:
    ElementBase(ProviderContainer& container, ProviderId id, QString name, bool autoDispose);
    virtual ~ElementBase();

    ElementBase(const ElementBase&) = delete;
    ElementBase& operator=(const ElementBase&) = delete;

    const ProviderId& id() const { return m_id; }
    const QString& name() const { return m_name; }
    bool autoDispose() const { return m_autoDispose; }
    bool isDirty() const { return m_dirty; }
    bool isBuilding() const { return m_building; }
    bool isMounted() const { return !m_disposed; }
    bool hasListeners() const { return !m_listeners.empty(); }
    bool hasDependents() const { return !m_dependents.empty(); }
    std::uint64_t sequence() const { return m_sequence; }
    ProviderContainer& container() const { return m_container; }
    QObject* context() const;

    // Builds the current instance when there is none; rethrows a failed build; throws StateError
    // on a dependency cycle.
    void ensureBuilt();
    // Drops the current instance (its disposal callbacks run now) and that of every cell that
    // watches it; rebuilt at once when listened to, else on next use.
    void invalidate();
    // Final disposal: the cell leaves its container.
    void dispose();

    // `this` watches `target`: value changes (or only re-creation) of target re-create this.
    void addDependency(ElementBase& target, bool onValueChange);
    void addDisposer(std::function<void()> disposer);
    void addOwnedSubscription(Subscription subscription);
    void removeListener(ListenerEntryBase* entry);
    // The Ref of the current instance; null while there is none.
    const std::shared_ptr<Ref>& currentRef() const { return m_ref; }

protected:
    // Creates the instance and keeps the new value pending until commitBuild.
    virtual void performBuild(const std::shared_ptr<Ref>& ref) = 0;
    virtual void commitBuild() = 0;
    virtual void releaseInstance() = 0;

    void addListenerEntry(std::shared_ptr<ListenerEntryBase> entry);
    std::vector<std::shared_ptr<ListenerEntryBase>> listenerSnapshot() const { return m_listeners; }
    // Re-creates the cells that watch this one's value.
    void invalidateValueWatchers();

    // Holds back re-creations until the outermost change finished.
    class Batch {
    public:
        explicit Batch(ProviderContainer& container);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        ProviderContainer& m_container;
    };

    // Guards against a listener that keeps setting the cell it listens to.
    class NotificationDepth {
    public:
        explicit NotificationDepth(ElementBase& element);
        ~NotificationDepth();
        // Once the limit was hit, every level of the runaway stops telling further listeners.
        bool aborted() const { return m_element.m_notificationAborted; }
        NotificationDepth(const NotificationDepth&) = delete;
        NotificationDepth& operator=(const NotificationDepth&) = delete;

    private:
        ElementBase& m_element;
    };

private:
    friend class toolkit::state::ProviderContainer;
    void disposeInstance();

    ProviderContainer& m_container;
    ProviderId m_id;
    QString m_name;
    bool m_autoDispose = false;
    bool m_dirty = true;
    bool m_building = false;
    bool m_hasInstance = false;
    bool m_disposed = false;
    int m_notificationDepth = 0;
    bool m_notificationAborted = false;
    std::uint64_t m_sequence = 0;
    std::exception_ptr m_error;
    std::shared_ptr<Ref> m_ref;
    std::vector<std::function<void()>> m_disposers;
    std::vector<Subscription> m_ownedSubscriptions;
    std::vector<std::shared_ptr<ListenerEntryBase>> m_listeners;
    // value: true when the dependent watches the value, false when only re-creation matters.
    std::unordered_map<ElementBase*, bool> m_dependencies;
    std::unordered_map<ElementBase*, bool> m_dependents;
};

// A cell whose value is a V.
template <typename V> class Element : public ElementBase {
public:
    using ElementBase::ElementBase;

    const V& value() {
        ensureBuilt();
        if (!m_value) {
            throw StateError(QStringLiteral("Cell %1 has no value").arg(name()));
        }
        return *m_value;
    }

    // Stores a new value; watchers are re-created and listeners told (previous, next), unless
    // the two compare equal.
    void setValue(V next) {
        Batch batch(container());
        std::optional<V> previous = std::exchange(m_value, std::move(next));
        if (previous && sameValue(*previous, *m_value)) {
            return;
        }
        // A first value is no change for those that watch it (they were just waiting for it).
        if (previous) {
            invalidateValueWatchers();
        }
        if (!hasListeners()) {
            return;
        }
        NotificationDepth depth(*this);
        // Copies: listeners may replace the value while others are still being told.
        const V current = *m_value;
        for (const auto& entry : listenerSnapshot()) {
            if (!entry->active) {
                continue;
            }
            try {
                static_cast<ListenerEntry<V>&>(*entry).callback(previous ? &*previous : nullptr,
                                                                current);
            } catch (...) {
                reportFailure(QStringLiteral("listener of %1").arg(name()),
                              std::current_exception());
            }
            if (depth.aborted()) {
                break;
            }
        }
    }

    std::shared_ptr<ListenerEntry<V>>
    addListener(std::function<void(const V*, const V&)> callback) {
        auto entry = std::make_shared<ListenerEntry<V>>(std::move(callback));
        addListenerEntry(entry);
        return entry;
    }

protected:
    void setPending(V value) { m_pending = std::move(value); }
    void commitBuild() override {
        if (m_pending) {
            V value = std::move(*m_pending);
            m_pending.reset();
            setValue(std::move(value));
        }
    }

private:
    std::optional<V> m_value;
    std::optional<V> m_pending;
};

// A cell of one kind (plain value, notifier, future): the kind decides how an instance is built
// and released; everything else is shared.
template <typename Kind> class KindElement final : public Element<typename Kind::Value> {
public:
    using Create = typename Kind::Create;
    using Instance = typename Kind::Instance;

    KindElement(ProviderContainer& container, ProviderId id, QString name, bool autoDispose,
                Create create)
        : Element<typename Kind::Value>(container, std::move(id), std::move(name), autoDispose)
        , m_create(std::move(create)) {}

    ~KindElement() override = default;

    Instance& instance() { return m_instance; }

    void setValueFromInstance(typename Kind::Value value) { this->setValue(std::move(value)); }

protected:
    void performBuild(const std::shared_ptr<Ref>& ref) override {
        this->setPending(Kind::build(ref, m_create, *this));
    }
    void releaseInstance() override { Kind::release(*this); }

private:
    Create m_create;
    Instance m_instance;
};

} // namespace detail
} // namespace toolkit::state
