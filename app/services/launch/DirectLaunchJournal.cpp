/*
 * Records app launches in a stored JSON state and uploads the resulting events one by one while
 * consent holds. observeReady() and setConsent() both go through observation(), which compares the
 * release with the stored last and highest ones and may queue an event; flush() later takes events
 * from the front, uploads a copy and removes those that need no further try. Consent lives in two
 * places: the stored state, and in memory a withdrawn flag and an epoch that setConsent() raises
 * so that work begun earlier stops. The stored state is touched only inside storage transactions.
 */
#include "app/services/launch/DirectLaunchJournal.h"

#include "app/services/launch/RandomUuid.h"

#include <array>
#include <cstdint>

namespace {

// Just these keys of a queued event are uploaded, in this order. The _consent_generation stamp is
// not among them, so it stays local.
constexpr std::array<const char*, 16> kLaunchEventKeys = {"contract_version",
                                                          "fact_id",
                                                          "event_id",
                                                          "platform",
                                                          "channel",
                                                          "event",
                                                          "baseline_status",
                                                          "source",
                                                          "source_version",
                                                          "source_build_number",
                                                          "target_version",
                                                          "target_build_number",
                                                          "observed_at",
                                                          "consent",
                                                          "consent_policy_version",
                                                          "consent_granted_at"};

// A stored integer; 0 when it is missing, not an integer or beyond 64 signed bits.
qint64 journalInteger(const nlohmann::json& state, const char* key) {
    const auto it = state.find(key);
    if (it == state.end() || !it->is_number_integer()) {
        return 0;
    }
    // is_number_integer() is also true for unsigned values, and one above INT64_MAX would turn
    // negative in the conversion below: 9223372036854775808 gives 0 instead.
    if (it->is_number_unsigned() &&
        it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
        return 0;
    }
    return it->get<qint64>();
}

// The generation after `current`. A counter that cannot grow (at the top of its range, or
// negative from a damaged file) starts again at 0, which still differs from `current`.
qint64 nextGeneration(qint64 current) {
    // The range is tested before adding because signed overflow is undefined: 7 gives 8, INT64_MAX
    // gives 0.
    return current >= 0 && current < INT64_MAX ? current + 1 : 0;
}

// A value of the wrong type counts as missing, so a damaged state does not throw here.
std::optional<QString> journalText(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(it->get<std::string>());
}

std::optional<LaunchRelease> releaseAt(const nlohmann::json& state, const char* key) {
    const auto it = state.find(key);
    return it == state.end() ? std::nullopt : LaunchRelease::parse(*it);
}

// Returns a copy, with an empty array for a missing or malformed list; callers must store their
// changed list back under "pending".
nlohmann::json pendingList(const nlohmann::json& state) {
    const auto it = state.find("pending");
    return it != state.end() && it->is_array() ? *it : nlohmann::json::array();
}

// Resets the flag however the flush ends.
struct FlushingFlag {
    // The flag is a member of the journal, which can be destroyed while an upload is awaited; an
    // expired pointer means there is nothing left to reset.
    std::weak_ptr<DirectLaunchJournal> journal;
    bool* flag;
    ~FlushingFlag() {
        if (journal.lock()) {
            *flag = false;
        }
    }
};

} // namespace

DirectLaunchJournal::DirectLaunchJournal(Dependencies dependencies)
    : m_deps(std::move(dependencies)) {
    // The clock and the id source have defaults and cancelUploads may be left out, but storage is
    // dereferenced without a check and must be supplied.
    if (!m_deps.clock) {
        m_deps.clock = &Iso8601::nowUtc;
    }
    if (!m_deps.newId) {
        m_deps.newId = &randomUuidV4;
    }
}

void DirectLaunchJournal::cancelUploads() {
    if (m_deps.cancelUploads) {
        m_deps.cancelUploads();
    }
}

// Decides consent from the stored state alone. It needs enabled to be true, the current policy, a
// grant time that parses, and every withdrawal marker to be acknowledged; a doubtful value in the
// first three counts as no consent.
bool DirectLaunchJournal::persisted(const nlohmann::json& state) const {
    const auto enabledIt = state.find("enabled");
    if (enabledIt == state.end() || !enabledIt->is_boolean() || !enabledIt->get<bool>()) {
        return false;
    }
    if (journalText(state, "policy") != kPolicy) {
        return false;
    }
    const auto grantedAt = journalText(state, "granted_at");
    if (!grantedAt || !Iso8601::parse(*grantedAt)) {
        return false;
    }
    const auto acknowledged = state.find("acknowledged_withdrawals");
    const auto markers = state.find(FileLaunchJournalStorage::kMarkersKey);
    if (markers == state.end() || !markers->is_array()) {
        return true;
    }
    for (const auto& marker : *markers) {
        // With markers [a, b] and acknowledged [a], b is unknown and consent is off, even though
        // enabled may still say true.
        const bool known =
            acknowledged != state.end() && acknowledged->is_array() &&
            std::find(acknowledged->begin(), acknowledged->end(), marker) != acknowledged->end();
        if (!known) {
            return false;
        }
    }
    return true;
}

// The in-memory flag overrules the stored state, so a withdrawal holds for this run even when it
// could not be saved.
bool DirectLaunchJournal::enabled(const nlohmann::json& state) const {
    return !m_withdrawnThisRun && persisted(state);
}

// Builds an upgrade event when a previous release is given and a baseline event otherwise. For an
// upgrade the source argument is ignored, and the source version and build come from the previous
// release.
nlohmann::json DirectLaunchJournal::newEvent(const nlohmann::json& state,
                                             const LaunchRelease& release,
                                             const std::optional<LaunchRelease>& previous,
                                             const QString& source) const {
    const bool upgrade = previous.has_value();
    nlohmann::json event;
    event["contract_version"] = 1;
    event["fact_id"] = m_deps.newId().toStdString();
    event["event_id"] = m_deps.newId().toStdString();
    event["platform"] = release.platform.toStdString();
    event["channel"] = "direct";
    event["event"] = upgrade ? "upgrade_first_successful_launch" : "launch_baseline_observed";
    event["baseline_status"] = upgrade ? "known" : "unknown";
    event["source"] = upgrade ? std::string("local_runtime_transition") : source.toStdString();
    event["source_version"] = upgrade ? previous->version.toStdString() : std::string("unknown");
    event["source_build_number"] = upgrade ? previous->build : 0;
    event["target_version"] = release.version.toStdString();
    event["target_build_number"] = release.build;
    event["observed_at"] = Iso8601::format(m_deps.clock()).toStdString();
    event["consent"] = "granted";
    event["consent_policy_version"] = kPolicy.toStdString();
    event["consent_granted_at"] = state.value("granted_at", nlohmann::json(nullptr));
    // Together with consent_granted_at this ties the event to the consent it was made under;
    // allowedFor() compares both with the state before an upload.
    event["_consent_generation"] = journalInteger(state, "consent_generation");
    return event;
}

void DirectLaunchJournal::observation(nlohmann::json& state, const LaunchRelease& release,
                                      const QString& source, bool granting) {
    const auto last = releaseAt(state, "last");
    const auto high = releaseAt(state, "high_water");
    // While setConsent(true) runs, the withdrawn flag is still set and enabled() would say no, so
    // a grant looks at the stored state alone.
    const bool on = granting ? persisted(state) : enabled(state);
    const auto lastTracked = state.find("last_tracked");
    // True only if the last launch was on this platform and seen with consent on. Otherwise the
    // stored last release is no sound start for an upgrade, and a baseline is recorded instead.
    const bool tracked = last && last->platform == release.platform && lastTracked != state.end() &&
                         lastTracked->is_boolean() && lastTracked->get<bool>();
    // The high-water mark keeps a downgrade and return from counting as an upgrade. After 2.0,
    // then 1.9, a launch of 2.0 is above last but not above the mark, so no event is made; 2.1
    // then gives one with source 2.0.
    const bool newer = !high || high->platform != release.platform || release.compareTo(*high) > 0;
    nlohmann::json pending = pendingList(state);
    std::optional<nlohmann::json> event;
    if (on && !tracked) {
        event = newEvent(state, release, std::nullopt, source);
    } else if (on && tracked && release.compareTo(*last) > 0 && newer) {
        event = newEvent(state, release, last, source);
    }
    if (event && pending.size() < kMaxPending) {
        pending.push_back(std::move(*event));
    }
    // Without consent nothing stays queued, and last_tracked becomes false below, so the next
    // launch with consent starts from a baseline.
    if (!on) {
        pending = nlohmann::json::array();
    }
    state["pending"] = std::move(pending);
    state["last"] = release.toJson();
    if (newer) {
        state["high_water"] = release.toJson();
    }
    state["last_tracked"] = on;
}

void DirectLaunchJournal::observeReady(const LaunchRelease& release) {
    // Only a release that can be read back from its own JSON is recorded, since later launches
    // parse the stored form to compare with it.
    if (!LaunchRelease::parse(release.toJson())) {
        return;
    }
    // Kept before the transaction, so a later setConsent(true) can record this release even if
    // storage fails now.
    m_currentRelease = release;
    try {
        m_deps.storage->transaction([&](nlohmann::json& state) {
            observation(state, release, QStringLiteral("first_observation"), false);
        });
    } catch (...) {
    }
}

void DirectLaunchJournal::setConsent(bool enable) {
    // Set first for a grant as well: if a storage call below throws, the journal stays off for
    // this run.
    m_withdrawnThisRun = true;
    // Raised before uploads are cancelled, so a flush that resumes because of the cancellation
    // already sees a different epoch and stops.
    ++m_consentEpoch;
    cancelUploads();
    // The withdrawal is recorded ahead of the transaction, so a failure in the transaction cannot
    // prevent that record from being tried.
    if (!enable) {
        m_deps.storage->persistWithdrawal(m_deps.newId());
    }
    m_deps.storage->transaction([&](nlohmann::json& state) {
        state["consent_generation"] = nextGeneration(journalInteger(state, "consent_generation"));
        state["enabled"] = enable;
        state["policy"] = kPolicy.toStdString();
        state["pending"] = nlohmann::json::array();
        // Must be cleared before observation() runs below, so that a grant yields a
        // consent_baseline event and not an upgrade measured from a launch before it.
        state["last_tracked"] = false;
        if (enable) {
            // The markers present now are accepted as known; without this persisted() would go on
            // refusing the new grant. A marker added later is not in this copy and turns consent
            // off again.
            state["acknowledged_withdrawals"] = state[FileLaunchJournalStorage::kMarkersKey];
            state["granted_at"] = Iso8601::format(m_deps.clock()).toStdString();
            if (m_currentRelease) {
                observation(state, *m_currentRelease, QStringLiteral("consent_baseline"), true);
            }
        } else {
            state.erase("granted_at");
        }
    });
    // Reached only when the transaction did not throw.
    if (enable) {
        m_withdrawnThisRun = false;
    }
}

// A storage failure reads as disabled.
bool DirectLaunchJournal::isEnabled() {
    bool result = false;
    try {
        m_deps.storage->transaction([&](nlohmann::json& state) { result = enabled(state); });
    } catch (...) {
        return false;
    }
    return result;
}

// Returns a check the caller can repeat later, or nothing when consent is off or unreadable. The
// check stays true only while the very same grant holds: withdrawing and granting again makes it
// false for good.
std::optional<DirectLaunchJournal::Allowed> DirectLaunchJournal::permissionGuard() {
    const quint64 epoch = m_consentEpoch;
    std::optional<std::pair<qint64, nlohmann::json>> consent;
    try {
        m_deps.storage->transaction([&](nlohmann::json& state) {
            if (enabled(state)) {
                consent.emplace(journalInteger(state, "consent_generation"), state["granted_at"]);
            }
        });
    } catch (...) {
        return std::nullopt;
    }
    if (!consent) {
        return std::nullopt;
    }
    // Held weakly so the check does not keep the journal alive. The journal must be owned by a
    // shared_ptr, or this pointer is empty and the check always says no.
    std::weak_ptr<DirectLaunchJournal> weak = weak_from_this();
    return Allowed([weak, epoch, consent = *consent]() {
        const auto journal = weak.lock();
        // The epoch catches changes made through this object without reading storage; the
        // generation and grant time below catch changes to the stored state itself.
        if (!journal || journal->m_consentEpoch != epoch) {
            return false;
        }
        bool same = false;
        try {
            journal->m_deps.storage->transaction([&](nlohmann::json& state) {
                same = journal->enabled(state) &&
                       journalInteger(state, "consent_generation") == consent.first &&
                       state["granted_at"] == consent.second;
            });
        } catch (...) {
            return false;
        }
        return same;
    });
}

// Drops what can never be sent (not an object, no time, too old, dated ahead, without the
// ids the service must echo) and answers a copy of the first remaining event; empties the
// list when consent is off.
std::optional<nlohmann::json> DirectLaunchJournal::firstPendingToSend() {
    std::optional<nlohmann::json> first;
    // Read once, so all entries are judged against the same moment.
    const Instant now = m_deps.clock();
    m_deps.storage->transaction([&](nlohmann::json& state) {
        if (!enabled(state)) {
            state["pending"] = nlohmann::json::array();
            return;
        }
        nlohmann::json kept = nlohmann::json::array();
        for (const auto& entry : pendingList(state)) {
            if (!entry.is_object() || !journalText(entry, "event_id") ||
                !journalText(entry, "fact_id")) {
                continue;
            }
            const auto observed =
                Iso8601::parse(journalText(entry, "observed_at").value_or(QString()));
            // Both limits are inclusive: an event exactly kMaxAge old, or exactly kMaxClockSkew
            // ahead, is kept.
            if (!observed || now - *observed > kMaxAge || *observed - now > kMaxClockSkew) {
                continue;
            }
            kept.push_back(entry);
        }
        // Stored even when nothing is left to send, so discarded entries do not come back.
        state["pending"] = kept;
        if (!kept.empty()) {
            first = kept.front();
        }
    });
    return first;
}

// Like permissionGuard(), but compares the state with the stamps in the event, not with the
// consent of the moment. An event stamped with generation 4 is refused once the state says 5, and
// one without an integer stamp is always refused.
DirectLaunchJournal::Allowed DirectLaunchJournal::allowedFor(const nlohmann::json& entry,
                                                             quint64 epoch) {
    std::weak_ptr<DirectLaunchJournal> weak = weak_from_this();
    const nlohmann::json grantedAt = entry.value("consent_granted_at", nlohmann::json(nullptr));
    const nlohmann::json generation = entry.value("_consent_generation", nlohmann::json(nullptr));
    return [weak, epoch, grantedAt, generation]() {
        const auto journal = weak.lock();
        if (!journal || journal->m_consentEpoch != epoch) {
            return false;
        }
        bool allowed = false;
        try {
            journal->m_deps.storage->transaction([&](nlohmann::json& state) {
                allowed = journal->enabled(state) && state["granted_at"] == grantedAt &&
                          generation.is_number_integer() &&
                          journalInteger(state, "consent_generation") == generation.get<qint64>();
            });
        } catch (...) {
            return false;
        }
        return allowed;
    };
}

// Finds the event by id and not by position, because the list may have changed while the upload
// was awaited.
void DirectLaunchJournal::removeEvent(const nlohmann::json& eventId) {
    m_deps.storage->transaction([&](nlohmann::json& state) {
        nlohmann::json kept = nlohmann::json::array();
        for (const auto& entry : pendingList(state)) {
            if (!(entry.is_object() &&
                  entry.value("event_id", nlohmann::json(nullptr)) == eventId)) {
                kept.push_back(entry);
            }
        }
        state["pending"] = kept;
    });
}

QCoro::Task<void> DirectLaunchJournal::flush() {
    // One flush at a time: a second one would read the same front event and send it twice.
    if (m_flushing) {
        co_return;
    }
    m_flushing = true;
    const std::weak_ptr<DirectLaunchJournal> weak = weak_from_this();
    FlushingFlag reset{weak, &m_flushing};
    // One epoch covers the whole flush, so a consent change during any round ends it, even if
    // consent is granted again.
    const quint64 epoch = m_consentEpoch;
    try {
        for (int round = 0; round < kMaxUploadsPerFlush; ++round) {
            const auto entry = firstPendingToSend();
            if (!entry || m_consentEpoch != epoch) {
                break;
            }
            Allowed allowed = allowedFor(*entry, epoch);
            if (!allowed()) {
                break;
            }
            nlohmann::ordered_json copy;
            // A key missing from the stored event is sent as null, so the upload carries the full
            // set of keys.
            for (const char* key : kLaunchEventKeys) {
                copy[key] = entry->value(key, nlohmann::json(nullptr));
            }
            // A local copy lives in the coroutine frame, so the callable outlasts the journal if
            // that is destroyed during the wait.
            Uploader uploader = m_deps.uploader;
            auto upload = uploader(std::move(copy), allowed);
            const LaunchUploadOutcome outcome = co_await std::move(upload);
            const auto self = weak.lock();
            // After the wait the journal may be gone, so members are read only once the lock
            // succeeds; self then keeps it alive for the rest of the round.
            if (!self || m_consentEpoch != epoch) {
                break;
            }
            // A refused event is dropped only while the consent it was made under holds.
            if (outcome == LaunchUploadOutcome::failed ||
                (outcome == LaunchUploadOutcome::refused && !allowed())) {
                // The event stays queued for a later flush; another round now would meet the same
                // entry at the front.
                break;
            }
            // Removal comes after the upload, so if it throws, the event is sent again later under
            // the same event_id rather than lost.
            removeEvent((*entry)["event_id"]);
        }
    } catch (...) {
    }
}
