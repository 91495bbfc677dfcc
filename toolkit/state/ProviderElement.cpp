/*
 * Runs the life cycle of a cell: built on demand, dropped when something it watches changes, and
 * finally disposed. While ensureBuilt runs the create function, dependencies, disposers and
 * subscriptions are registered on the element, and disposeInstance later undoes them. An
 * invalidation marks the cell dirty, tears down its instance and spreads to its dependents, while
 * the container queues the rebuilds until the outermost Batch ends. The dirty, building and
 * disposed flags decide which of these steps may run.
 */
#include "toolkit/state/ProviderElement.h"

#include "toolkit/logging/ToolkitLogging.h"
#include "toolkit/state/ProviderContainer.h"
#include "toolkit/state/Ref.h"

namespace toolkit::state::detail {

namespace {

// A listener that keeps setting the cell it listens to would otherwise recurse until the stack
// runs out.
constexpr int kMaxNotificationDepth = 64;

} // namespace

void reportFailure(const QString& where, std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        qCWarning(lcToolkitState).noquote() << "Failure in" << where << ":" << error.what();
    } catch (...) {
        qCWarning(lcToolkitState).noquote() << "Unknown failure in" << where;
    }
}

ElementBase::ElementBase(ProviderContainer& container, ProviderId id, QString name,
                         bool autoDispose)
    : m_container(container)
    , m_id(std::move(id))
    , m_name(std::move(name))
    , m_autoDispose(autoDispose) {}

ElementBase::~ElementBase() = default;

QObject* ElementBase::context() const {
    return m_container.m_context.get();
}

void ElementBase::ensureBuilt() {
    if (m_building) {
        m_container.throwCycle(*this);
    }
    // A failed build also clears the dirty flag, so later uses rethrow the stored exception
    // without running the create function again until the cell is invalidated.
    if (!m_dirty) {
        if (m_error) {
            std::rethrow_exception(m_error);
        }
        return;
    }
    if (m_disposed) {
        throw StateError(QStringLiteral("Cell %1 was disposed").arg(m_name));
    }
    m_container.checkNotTornDown(m_name);

    auto keepAlive = shared_from_this();
    m_building = true;
    m_container.m_buildStack.push_back(this);
    m_ref = std::make_shared<Ref>(m_container, weak_from_this());
    // Set before the build, so whatever a failing create function had already registered is still
    // cleaned up by the next disposeInstance.
    m_hasInstance = true;
    m_error = nullptr;
    try {
        performBuild(m_ref);
    } catch (...) {
        m_error = std::current_exception();
    }
    m_container.m_buildStack.pop_back();
    m_building = false;
    m_dirty = false;
    // Numbered after the build, so cells built along the way get lower numbers: if A watches a new
    // B, B gets 1 and A gets 2. Rebuilds sort upwards by this number and teardown downwards.
    m_sequence = m_container.nextSequence();
    if (m_error) {
        std::rethrow_exception(m_error);
    }
    // Listeners hear about the new value only now, so they may read this cell.
    commitBuild();
}

void ElementBase::invalidate() {
    // Already waiting for its rebuild, never built, or building right now.
    if (m_dirty || m_disposed) {
        return;
    }
    Batch batch(m_container);
    auto keepAlive = shared_from_this();
    // Set before any callback runs, so an invalidate that comes back to this cell returns at once.
    m_dirty = true;
    disposeInstance();
    // Copied first, because each dependent erases itself from m_dependents while it is being
    // invalidated.
    std::vector<ElementBase*> dependents;
    dependents.reserve(m_dependents.size());
    for (const auto& [dependent, onValue] : m_dependents) {
        dependents.push_back(dependent);
    }
    for (auto* dependent : dependents) {
        dependent->invalidate();
    }
    m_container.scheduleRebuild(*this);
}

void ElementBase::dispose() {
    if (m_disposed) {
        return;
    }
    auto keepAlive = shared_from_this();
    m_dirty = true;
    m_disposed = true;
    disposeInstance();
    for (auto& entry : std::exchange(m_listeners, {})) {
        // A notification in progress iterates over its own copy of the list and skips entries by
        // this flag.
        entry->active = false;
    }
}

void ElementBase::disposeInstance() {
    if (!m_hasInstance) {
        return;
    }
    m_hasInstance = false;
    if (m_ref) {
        m_ref->deactivate();
        m_ref.reset();
    }
    // Registration order, as they were set up.
    for (auto& disposer : std::exchange(m_disposers, {})) {
        try {
            disposer();
        } catch (...) {
            reportFailure(QStringLiteral("disposal of %1").arg(m_name), std::current_exception());
        }
    }
    try {
        releaseInstance();
    } catch (...) {
        reportFailure(QStringLiteral("disposal of %1").arg(m_name), std::current_exception());
    }
    std::exchange(m_ownedSubscriptions, {}).clear();
    // Both directions of the link go together; a dependency left without watchers may then be due
    // for autoDispose.
    for (const auto& [dependency, onValue] : std::exchange(m_dependencies, {})) {
        dependency->m_dependents.erase(this);
        m_container.scheduleAutoDisposeCheck(*dependency);
    }
}

void ElementBase::addDependency(ElementBase& target, bool onValueChange) {
    // The flag only ever goes from false to true: watching the value and then asking for the
    // future keeps true.
    m_dependencies[&target] |= onValueChange;
    target.m_dependents[this] |= onValueChange;
}

void ElementBase::addDisposer(std::function<void()> disposer) {
    m_disposers.push_back(std::move(disposer));
}

void ElementBase::addOwnedSubscription(Subscription subscription) {
    m_ownedSubscriptions.push_back(std::move(subscription));
}

void ElementBase::addListenerEntry(std::shared_ptr<ListenerEntryBase> entry) {
    m_listeners.push_back(std::move(entry));
}

void ElementBase::removeListener(ListenerEntryBase* entry) {
    std::erase_if(m_listeners, [entry](const auto& candidate) { return candidate.get() == entry; });
    if (m_listeners.empty()) {
        m_container.scheduleAutoDisposeCheck(*this);
    }
}

void ElementBase::invalidateValueWatchers() {
    std::vector<ElementBase*> watchers;
    for (const auto& [dependent, onValue] : m_dependents) {
        if (onValue) {
            watchers.push_back(dependent);
        }
    }
    // Cells linked with false, as through Ref::future, are left alone here and dropped only by
    // invalidate.
    for (auto* watcher : watchers) {
        watcher->invalidate();
    }
}

ElementBase::Batch::Batch(ProviderContainer& container)
    : m_container(container) {
    m_container.beginBatch();
}

ElementBase::Batch::~Batch() {
    m_container.endBatch();
}

ElementBase::NotificationDepth::NotificationDepth(ElementBase& element)
    : m_element(element) {
    // With 64 levels active the next one throws before counting itself, as its destructor will not
    // run. The flag then stops the outer levels one by one until the count is back at 0.
    if (m_element.m_notificationDepth >= kMaxNotificationDepth) {
        m_element.m_notificationAborted = true;
        throw StateError(
            QStringLiteral("Cell %1 keeps changing from its own listeners").arg(element.m_name));
    }
    ++m_element.m_notificationDepth;
}

ElementBase::NotificationDepth::~NotificationDepth() {
    if (--m_element.m_notificationDepth == 0) {
        m_element.m_notificationAborted = false;
    }
}

} // namespace toolkit::state::detail
