/*
 * Keeps the signed-in user's summaries in step with the summary store and the AI service. A
 * sign-in change clears the state or starts a load, and a load publishes only if it is still the
 * newest one, for the same user, with no stored change since it began. Generating, editing and
 * deleting write to the store first and change the state afterwards. Since each of them waits,
 * they take a lifetime token and an identity check beforehand and test these again before touching
 * the state.
 */
#include "app/providers/AISummaryNotifier.h"

#include "app/providers/AuthProviders.h"
#include "app/services/AISummaryException.h"
#include "toolkit/async/SharedFuture.h"

namespace {

const QString kNotSignedIn = QStringLiteral("用户未登录");
const QString kGenerateFailed = QStringLiteral("生成总结时发生错误");
const QString kUpdateFailed = QStringLiteral("更新总结失败");
const QString kDeleteFailed = QStringLiteral("删除总结失败");

// Thrown inside a generation whose result must not be shown: the store kept nothing for it.
class SummaryNotStored : public std::runtime_error {
public:
    // Raised and caught within generateSummary, where it ends as the generic failure text, so this
    // message does not reach the state.
    SummaryNotStored()
        : std::runtime_error("The summary was not stored") {}
};

} // namespace

AISummaryNotifier::AISummaryNotifier(toolkit::state::Ref ref,
                                     std::shared_ptr<AISummaryService> service,
                                     std::shared_ptr<SummaryRepository> repository)
    : StateNotifier(AISummaryState{})
    , m_ref(ref)
    , m_service(std::move(service))
    , m_repository(std::move(repository)) {
    ref.listen(authStatusProvider, [this](const AuthStatus&) { handleAuthChange(); });
    // Run once by hand so that a user who is already signed in gets a load without waiting for a
    // change.
    handleAuthChange();
}

std::shared_ptr<AuthStateNotifier> AISummaryNotifier::authNotifier() const {
    return m_ref.notifierPtr(authStateNotifierProvider);
}

void AISummaryNotifier::handleAuthChange() {
    const std::shared_ptr<AuthStateNotifier> auth = authNotifier();
    // A missing auth notifier counts as signed out.
    m_userId = auth ? auth->userId() : std::nullopt;
    if (!m_userId) {
        ++m_loadGeneration; // a load still under way belongs to the signed-out user
        setState(AISummaryState{});
        return;
    }
    startLoad();
}

// Needs m_userId to be set: handleAuthChange has just tested it, and loadLocalSummaries has just
// matched it with its own user. The counter goes up before the call, so with load 1 still waiting
// the new one runs as 2, and load 1 finds 1 != 2 when it resumes and drops its result.
void AISummaryNotifier::startLoad() {
    // Any load still under way is older than this one.
    toolkit::SharedFuture<void>::fromTask(loadLocalSummaries(*m_userId, ++m_loadGeneration));
}

// Reads the user's entries and replaces the whole summary map with what they hold. The user id is
// taken by value because the coroutine outlives the caller's argument.
QCoro::Task<void> AISummaryNotifier::loadLocalSummaries(QString userId, qint64 load) {
    const toolkit::LifetimeGuard::Token alive = m_guard.token();
    // The local copy keeps the repository alive through the wait even if this notifier goes away.
    const std::shared_ptr<SummaryRepository> repository = m_repository;
    // Must be taken before the read begins; taken later, it would miss a change made while the
    // read was under way.
    const qint64 storedChanges = m_storedChanges;
    std::vector<HistoryEntry> entries;
    try {
        auto task = repository->getHistoryEntriesWithSummary(userId);
        entries = co_await std::move(task);
    } catch (const std::exception&) {
        co_return; // silent: the state stays as it was
    }
    // The token is tested first because the members may be read only while this object still
    // exists.
    if (!alive || !mounted() || load != m_loadGeneration || m_userId != userId) {
        co_return;
    }
    // For example, a load that started at count 3 and finds 4 discards its entries and reads again
    // under a new generation.
    if (storedChanges != m_storedChanges) {
        // A summary was stored or removed meanwhile: what was read may lack it.
        startLoad();
        co_return;
    }
    std::map<qint64, SummaryTexts> summaries;
    for (const HistoryEntry& entry : entries) {
        SummaryTexts texts;
        // Points at the optional columns to avoid copying their texts. An entry with only a basic
        // and a keywords summary yields two pairs, in that order.
        const std::pair<SummaryType, const std::optional<QString>*> columns[] = {
            {SummaryType::basic, &entry.aiSummaryBasic},
            {SummaryType::detailed, &entry.aiSummaryDetailed},
            {SummaryType::keywords, &entry.aiSummaryKeywords},
        };
        for (const auto& [type, column] : columns) {
            if (column->has_value()) {
                texts.emplace_back(type, **column);
            }
        }
        // Entries without a summary get no key in the map.
        if (!texts.empty()) {
            summaries.emplace(entry.id, std::move(texts));
        }
    }
    setState(state().copyWith({.summaries = std::move(summaries)}));
}

// Marks the entry and kind as running, asks the service, stores the answer and only then shows it.
// While the notifier is alive and mounted, success and failure both reach the final setLoading,
// which takes the mark away again. The arguments are values because they are used after the waits.
QCoro::Task<void> AISummaryNotifier::generateSummary(qint64 historyId, QString language,
                                                     SummaryType type, QString text) {
    const std::shared_ptr<AuthStateNotifier> auth = authNotifier();
    // The user signed in now, not the one last seen: the store writes under this id.
    const std::optional<QString> userId = auth ? auth->userId() : std::nullopt;
    if (!userId) {
        setError(kNotSignedIn);
        co_return;
    }
    // Nothing is awaited between this test and setLoading, so a second call for the same entry and
    // kind sees the mark and returns. Another kind of the same entry may run alongside.
    if (state().isGenerating(historyId, type)) {
        co_return;
    }
    setLoading(historyId, type, true);
    const toolkit::LifetimeGuard::Token alive = m_guard.token();
    const std::shared_ptr<AISummaryService> service = m_service;
    const std::shared_ptr<SummaryRepository> repository = m_repository;
    // Captured before the first wait, so the later tests compare with the user who asked, not with
    // whoever is signed in by then.
    const auto sameUser = auth->captureLocalIdentityScope();
    std::optional<QString> error;
    try {
        // Awaited tasks are named locals: temporaries inside an awaited expression are not
        // safe with this compiler's coroutines.
        auto call = service->generateSummary(SummaryRequest{text, type, language});
        const SummaryResponse response = co_await std::move(call);
        // Checked separately from the user: with the notifier gone there is no state left to
        // report to, so this leaves without the final setLoading.
        if (!alive || !mounted()) {
            co_return;
        }
        // Another user's state must not show this entry's summary, nor store it.
        if (!sameUser()) {
            throw SummaryNotStored();
        }
        auto save = repository->saveSummary(historyId, response.summary, type, *userId, language);
        const std::optional<HistoryEntry> saved = co_await std::move(save);
        if (!alive || !mounted()) {
            co_return;
        }
        // Nothing stored (the entry is gone) or the user changed during the write.
        if (!saved || !sameUser()) {
            throw SummaryNotStored();
        }
        // Makes a load that is already reading start over, since its entries may predate this
        // summary and would overwrite it in the state.
        ++m_storedChanges;
        setState(state().copyWith(
            {.summaries = state().withSummary(historyId, type, response.summary)}));
    } catch (const AISummaryException& failure) {
        // The service's own failure carries a text for the user; other standard exceptions,
        // SummaryNotStored included, get the generic one.
        error = failure.message();
    } catch (const std::exception&) {
        error = kGenerateFailed;
    }
    if (!alive || !mounted()) {
        co_return;
    }
    // Clears the mark and sets the error, if there is one, in a single state change.
    setLoading(historyId, type, false, error);
}

// Writes the edited text to the store and then to the state. There is no running mark here, so
// edits of the same summary are not held back from overlapping.
QCoro::Task<bool> AISummaryNotifier::updateSummary(qint64 historyId, QString text,
                                                   SummaryType type) {
    const std::shared_ptr<AuthStateNotifier> auth = authNotifier();
    const std::optional<QString> userId = auth ? auth->userId() : std::nullopt;
    if (!userId) {
        setError(kNotSignedIn);
        co_return false;
    }
    const toolkit::LifetimeGuard::Token alive = m_guard.token();
    const std::shared_ptr<SummaryRepository> repository = m_repository;
    const auto sameUser = auth->captureLocalIdentityScope();
    std::optional<HistoryEntry> saved;
    bool failed = false;
    try {
        auto task = repository->updateSummary(historyId, text, type, *userId);
        saved = co_await std::move(task);
    } catch (const std::exception&) {
        failed = true;
    }
    // Comes before the failure test so that an error from the former user's write does not appear
    // in the next user's state. False here sets no error, and the write itself may have gone
    // through.
    if (!alive || !mounted() || !sameUser()) {
        co_return false;
    }
    // An empty answer without an exception also counts as a failure, as the repository returned no
    // saved entry.
    if (failed || !saved) {
        setError(kUpdateFailed);
        co_return false;
    }
    ++m_storedChanges;
    setState(state().copyWith({.summaries = state().withSummary(historyId, type, text)}));
    co_return true;
}
// Follows the same steps as updateSummary, but the repository's answer is not looked at: only an
// exception counts as a failure.
QCoro::Task<bool> AISummaryNotifier::deleteSummary(qint64 historyId, SummaryType type) {
    const std::shared_ptr<AuthStateNotifier> auth = authNotifier();
    const std::optional<QString> userId = auth ? auth->userId() : std::nullopt;
    if (!userId) {
        setError(kNotSignedIn);
        co_return false;
    }
    const toolkit::LifetimeGuard::Token alive = m_guard.token();
    const std::shared_ptr<SummaryRepository> repository = m_repository;
    const auto sameUser = auth->captureLocalIdentityScope();
    bool failed = false;
    try {
        auto task = repository->deleteSummary(historyId, type, *userId);
        co_await std::move(task);
    } catch (const std::exception&) {
        failed = true;
    }
    if (!alive || !mounted() || !sameUser()) {
        co_return false;
    }
    if (failed) {
        setError(kDeleteFailed);
        co_return false;
    }
    // A load that read the store before the deletion would otherwise bring the summary back.
    ++m_storedChanges;
    setState(state().copyWith({.summaries = state().withoutSummary(historyId, type)}));
    co_return true;
}

void AISummaryNotifier::clearError() {
    setState(state().copyWith({}));
}

void AISummaryNotifier::setError(const QString& error) {
    setState(state().copyWith({.error = error}));
}

// Adds or removes one running mark and publishes it together with the error. Starting a task
// passes no error.
void AISummaryNotifier::setLoading(qint64 historyId, SummaryType type, bool running,
                                   std::optional<QString> error) {
    // Works on a copy and publishes the result as a whole. On removal the entry may be missing,
    // because signing out replaces the entire state while a generation is still waiting.
    std::map<qint64, std::set<SummaryType>> loading = state().loadingTasks;
    if (running) {
        loading[historyId].insert(type);
    } else if (const auto entry = loading.find(historyId); entry != loading.end()) {
        entry->second.erase(type);
        // No empty sets stay behind: with basic and detailed running for entry 7, ending basic
        // leaves detailed, and ending that one removes key 7.
        if (entry->second.empty()) {
            loading.erase(entry);
        }
    }
    setState(state().copyWith({.loadingTasks = std::move(loading), .error = std::move(error)}));
}
