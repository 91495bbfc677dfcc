/*
 * Plays the updater for workspace tests, without a host. A session opens an owner, publishes its
 * activity under that id and retires it once it is idle with its history saved; each accepted step
 * recomputes one acknowledgement over all owners. The asynchronous methods suspend once before
 * they change the shared state, so callers meet the same gaps as with a real host. Public fields
 * let a test refuse reports, withhold the acknowledgement or choose the next capabilities.
 */
#pragma once

#include "app/workspace/WorkspaceUpdater.h"

#include <QCoroTimer>
#include <QList>

#include <map>

namespace workspacetest {

// The updater's owner book-keeping as the workspace sees it: owners, the active one, the
// combined activity, and an acknowledgement the host gives for an idle, persisted report.
class FakeWorkspaceUpdater : public WorkspaceUpdater {
public:
    struct Report {
        int owner;
        WorkspaceActivity activity;
        bool historyPersisted;
    };

    int openSessionOwner() override {
        // Ids start at 1, which leaves 0 in `m_active` free to mean that no owner is active.
        const int id = ++m_nextOwner;
        // A new owner is idle but not yet persisted, so it must report once before it can be
        // retired or the whole counts as idle.
        m_owners[id] = {WorkspaceActivity(), false};
        if (!m_active) {
            m_active = id;
        }
        return id;
    }
    bool canUseSessionResources(int owner) const override {
        return m_owners.count(owner) && m_active == owner;
    }
    QCoro::Task<void> publishActivity(int owner, WorkspaceActivity activity,
                                      bool historyPersisted) override {
        // Recorded before the suspension and the possible failure, so `reports` also holds refused
        // reports and those of unknown owners.
        reports.append({owner, activity, historyPersisted});
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (failReports) {
            throw std::runtime_error("report refused");
        }
        // Checked after the suspension because the owner may have been retired meanwhile; writing
        // through operator[] would bring it back.
        if (m_owners.count(owner)) {
            m_owners[owner] = {activity, historyPersisted};
        }
        m_acknowledged = hostAcknowledges && combinedIdle();
    }
    QCoro::Task<bool> refreshCapabilities() override {
        ++refreshes;
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        m_capabilities = capabilitiesOnRefresh;
        co_return m_capabilities && m_capabilities->captureStartAllowed;
    }
    QCoro::Task<void> retireSessionOwner(int owner) override {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        const auto found = m_owners.find(owner);
        // An owner that is unknown, busy or not persisted is left as it is, without an error;
        // `retired` shows which calls took effect.
        if (found == m_owners.end() || !found->second.second ||
            !(found->second.first == WorkspaceActivity())) {
            co_return;
        }
        m_owners.erase(found);
        retired.append(owner);
        if (m_active == owner) {
            // The map is ordered by id, so the oldest owner left takes over: with 1, 2 and 3 open,
            // retiring 1 makes 2 active.
            m_active = m_owners.empty() ? 0 : m_owners.begin()->first;
        }
        m_acknowledged = hostAcknowledges && combinedIdle();
    }
    std::optional<Capabilities> capabilities() const override { return m_capabilities; }
    bool historySaveAcknowledged() const override { return m_acknowledged; }

    bool registered(int owner) const { return m_owners.count(owner) > 0; }
    void setCapabilities(std::optional<Capabilities> capabilities) {
        m_capabilities = capabilities;
        capabilitiesOnRefresh = capabilities;
    }

    QList<Report> reports;
    QList<int> retired;
    int refreshes = 0;
    bool failReports = false;
    bool hostAcknowledges = true;
    std::optional<Capabilities> capabilitiesOnRefresh = Capabilities{true, false};

private:
    // With no owners left the loop finds nothing busy and the result is true.
    bool combinedIdle() const {
        for (const auto& [id, entry] : m_owners) {
            if (!(entry.first == WorkspaceActivity()) || !entry.second) {
                return false;
            }
        }
        return true;
    }

    std::map<int, std::pair<WorkspaceActivity, bool>> m_owners;
    int m_nextOwner = 0;
    int m_active = 0;
    std::optional<Capabilities> m_capabilities = Capabilities{true, false};
    bool m_acknowledged = false;
};

} // namespace workspacetest
