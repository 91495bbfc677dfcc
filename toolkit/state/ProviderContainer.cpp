#include "toolkit/state/ProviderContainer.h"

#include "toolkit/logging/ToolkitLogging.h"

#include <QObject>
#include <QStringList>

#include <algorithm>

namespace toolkit::state {

namespace {

// Listeners that keep invalidating what they listen to would otherwise spin for ever.
constexpr int kMaxRebuildsPerFlush = 10000;

std::vector<std::shared_ptr<detail::ElementBase>>
lockAll(std::vector<std::weak_ptr<detail::ElementBase>> weak) {
    std::vector<std::shared_ptr<detail::ElementBase>> result;
    result.reserve(weak.size());
    for (auto& candidate : weak) {
        if (auto element = candidate.lock()) {
            result.push_back(std::move(element));
        }
    }
    return result;
}

} // namespace

ProviderContainer::ProviderContainer()
    : m_context(std::make_unique<QObject>()) {}

ProviderContainer::~ProviderContainer() {
    m_tearingDown = true;
    // Stops queued autoDispose checks and the callbacks of unfinished futures.
    m_context.reset();
    std::vector<std::shared_ptr<detail::ElementBase>> elements;
    elements.reserve(m_elements.size());
    for (const auto& [id, element] : m_elements) {
        elements.push_back(element);
    }
    // Newest instance first: a cell is always built after the cells it watches.
    std::sort(elements.begin(), elements.end(),
              [](const auto& a, const auto& b) { return a->sequence() > b->sequence(); });
    for (const auto& element : elements) {
        element->dispose();
    }
    m_pendingRebuilds.clear();
    m_disposeCandidates.clear();
    m_elements.clear();
}

void ProviderContainer::invalidate(const detail::FamilyBase& family) {
    std::vector<std::shared_ptr<detail::ElementBase>> members;
    for (const auto& [id, element] : m_elements) {
        if (id.origin == family.origin()) {
            members.push_back(element);
        }
    }
    std::sort(members.begin(), members.end(),
              [](const auto& a, const auto& b) { return a->sequence() < b->sequence(); });
    detail::ElementBase::Batch batch(*this);
    for (const auto& member : members) {
        member->invalidate();
    }
}

std::shared_ptr<detail::ElementBase>
ProviderContainer::existing(const detail::ProviderId& id) const {
    auto found = m_elements.find(id);
    return found == m_elements.end() ? nullptr : found->second;
}

void ProviderContainer::mount(std::shared_ptr<detail::ElementBase> element) {
    auto& stored = m_elements[element->id()];
    stored = std::move(element);
    // A cell that is only read is released too, once the current work is done.
    scheduleAutoDisposeCheck(*stored);
}

void ProviderContainer::checkNotTornDown(const QString& name) const {
    if (m_tearingDown) {
        throw StateError(
            QStringLiteral("Cell %1 used while its container is being torn down").arg(name));
    }
}

void ProviderContainer::checkFamilyUnused(const detail::FamilyBase& family) const {
    for (const auto& [id, element] : m_elements) {
        if (id.origin == family.origin()) {
            throw StateError(
                QStringLiteral("Family %1 is already in use; override it before its first use")
                    .arg(family.name()));
        }
    }
}

void ProviderContainer::throwCycle(const detail::ElementBase& target) const {
    QStringList chain;
    auto start = std::find(m_buildStack.begin(), m_buildStack.end(), &target);
    for (auto it = start; it != m_buildStack.end(); ++it) {
        chain.append((*it)->name());
    }
    chain.append(target.name());
    throw StateError(
        QStringLiteral("Dependency cycle: %1").arg(chain.join(QStringLiteral(" -> "))));
}

void ProviderContainer::endBatch() {
    if (--m_batchDepth == 0 && !m_tearingDown) {
        flushRebuilds();
    }
}

void ProviderContainer::scheduleRebuild(detail::ElementBase& element) {
    m_pendingRebuilds.push_back(element.weak_from_this());
}

void ProviderContainer::flushRebuilds() {
    if (m_flushing) {
        return;
    }
    m_flushing = true;
    ++m_batchDepth;
    int rebuilds = 0;
    while (!m_pendingRebuilds.empty()) {
        auto pending = lockAll(std::exchange(m_pendingRebuilds, {}));
        std::sort(pending.begin(), pending.end(),
                  [](const auto& a, const auto& b) { return a->sequence() < b->sequence(); });
        for (const auto& element : pending) {
            // Unlistened cells wait for their next use; cells that only others watch are
            // rebuilt when those read them.
            if (!element->isMounted() || !element->isDirty() || element->isBuilding() ||
                !element->hasListeners()) {
                continue;
            }
            if (++rebuilds > kMaxRebuildsPerFlush) {
                qCCritical(lcToolkitState) << "Cells keep re-creating each other; stopped after"
                                           << kMaxRebuildsPerFlush << "rebuilds";
                m_pendingRebuilds.clear();
                break;
            }
            try {
                element->ensureBuilt();
            } catch (...) {
                detail::reportFailure(QStringLiteral("re-creating %1").arg(element->name()),
                                      std::current_exception());
            }
        }
    }
    --m_batchDepth;
    m_flushing = false;
}

void ProviderContainer::scheduleAutoDisposeCheck(detail::ElementBase& element) {
    if (!element.autoDispose() || m_tearingDown) {
        return;
    }
    m_disposeCandidates.push_back(element.weak_from_this());
    if (!m_disposalPosted) {
        m_disposalPosted = true;
        // Deferred, so a cell that is read and then listened to in one go survives, and so a
        // cell that is re-created does not lose the cells it watches again at once.
        QMetaObject::invokeMethod(
            m_context.get(), [this] { processDisposals(); }, Qt::QueuedConnection);
    }
}

void ProviderContainer::processDisposals() {
    while (!m_disposeCandidates.empty()) {
        auto candidates = lockAll(std::exchange(m_disposeCandidates, {}));
        for (const auto& element : candidates) {
            if (!element->isMounted() || element->hasListeners() || element->hasDependents() ||
                element->isBuilding()) {
                continue;
            }
            m_elements.erase(element->id());
            // May release further autoDispose cells that only this one watched.
            element->dispose();
        }
    }
    m_disposalPosted = false;
}

} // namespace toolkit::state
