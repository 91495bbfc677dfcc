/*
 * Plays the account deletion flow: a signed-in user proves their identity again, trades the proof
 * for a deletion request, and can read or cancel that request while it is scheduled. Beside it
 * runs a path without sign-in, where a capability registered earlier gives access to the notice
 * state and, with a password or mailed code, to recovery. Each user has at most one stored request
 * and one notice state, and the handlers change the two together. Accounts, callers and the clock
 * come from AuthEndpoints.
 */
#include "tests/fake_service/DeletionEndpoints.h"

#include "tests/fake_service/RequestFields.h"

namespace fakeservice {

DeletionEndpoints::DeletionEndpoints(FakeService& service, AuthEndpoints& auth)
    : m_auth(auth) {
    using Member = Reply (DeletionEndpoints::*)(const RecordedRequest&);
    // The switch is read on every call and not at registration, so flipping deletionEnabled takes
    // effect at once on all these routes. It comes before the caller check, so a call without a
    // token gets 410 too.
    auto add = [this, &service](const char* method, const char* path, Member member) {
        service.route(method, QString::fromLatin1(path), [this, member](const RecordedRequest& r) {
            if (!deletionEnabled) {
                return Reply::error(410, QStringLiteral("FEATURE_DISABLED"));
            }
            return (this->*member)(r);
        });
    };
    add("POST", "/account/deletion-notices", &DeletionEndpoints::registerNotice);
    add("POST", "/account/deletion-notices/status", &DeletionEndpoints::noticeStatus);
    add("POST", "/account/deletion-recoveries/email-otp", &DeletionEndpoints::recoveryCode);
    add("POST", "/account/deletion-recoveries", &DeletionEndpoints::recover);
    add("POST", "/account/reauth-challenges", &DeletionEndpoints::reauth);
    add("POST", "/account/reauth-challenges/email-otp", &DeletionEndpoints::reauthCode);
    add("POST", "/account/reauth-challenges/provider-session",
        &DeletionEndpoints::reauthProviderSession);
    add("POST", "/account/deletion-requests", &DeletionEndpoints::createRequest);
    add("GET", "/account/deletion-requests/current", &DeletionEndpoints::currentRequest);
    add("DELETE", "/account/deletion-requests/current", &DeletionEndpoints::cancelRequest);
}

// Challenges, proofs and deletion requests share this counter, so the number in an id depends on
// all that was issued before it.
QString DeletionEndpoints::nextId(const char* prefix) {
    return QString::fromLatin1(prefix) + QString::number(++m_counter);
}

// Cancelled and recovered requests stay in m_requests but count as none here. The result is a
// copy, so changing a status needs the stored entry.
std::optional<DeletionEndpoints::Request>
DeletionEndpoints::activeRequest(const QString& userId) const {
    const auto it = m_requests.constFind(userId);
    if (it == m_requests.constEnd() || it->status != QStringLiteral("scheduled")) {
        return std::nullopt;
    }
    return *it;
}

// Sets what noticeStatus reports without a deletion request; a later create, recover or cancel
// overwrites or removes it.
void DeletionEndpoints::setNoticeState(const QString& userId, const QString& state) {
    m_noticeStates.insert(userId, state);
}

nlohmann::json DeletionEndpoints::requestReply(const Request& request) const {
    return {{"request_id", fields::utf8(request.requestId)},
            {"status", fields::utf8(request.status)},
            {"mode", fields::utf8(request.mode)},
            {"scheduled_disable_at", fields::utf8(Iso8601::format(request.scheduledDisableAt))},
            {"recoverable_until", fields::utf8(Iso8601::format(request.recoverableUntil))}};
}

Reply DeletionEndpoints::cancellationUnavailable() const {
    return Reply::error(404, QStringLiteral("DELETION_CANCELLATION_UNAVAILABLE"));
}

Reply DeletionEndpoints::registerNotice(const RecordedRequest& request) {
    const auto userId = fields::caller(m_auth, request);
    if (!userId) {
        return fields::unauthorized();
    }
    const auto capability = fields::text(request.json(), "capability");
    // The shortest capability accepted has 43 characters; one of 42 gets the invalid-request
    // reply.
    if (!capability || capability->size() < 43) {
        return fields::invalidRequest();
    }
    // Registering a capability again assigns it to the latest caller. One user may hold several,
    // and they all lead to the same notice state.
    m_capabilities.insert(*capability, *userId);
    return Reply::json(200, {{"registered", true}});
}

Reply DeletionEndpoints::noticeStatus(const RecordedRequest& request) {
    const auto capability = fields::text(request.json(), "capability");
    const auto userId =
        capability ? m_capabilities.constFind(*capability) : m_capabilities.constEnd();
    // A registered capability is not enough: until the user has a notice state, the reply is the
    // same 404 as for an unknown capability.
    if (userId == m_capabilities.constEnd() || !m_noticeStates.contains(*userId)) {
        return Reply::error(404, QStringLiteral("NOT_FOUND"));
    }
    return Reply::json(200, {{"status", fields::utf8(m_noticeStates.value(*userId))}});
}

QString DeletionEndpoints::issueChallenge(const QString& userId, const QString& email) {
    const QString id = nextId("challenge-");
    // nextId has just raised m_counter, so each challenge gets its own number. The product and
    // remainder are taken before the sum: counter 1 gives 10007919 and counter 3 gives 10023757.
    // The remainder stays below 90000000, which keeps the code at eight digits.
    const QString code = QStringLiteral("%1").arg(10'000'000 + m_counter * 7919 % 90'000'000);
    m_challenges.insert(id, {userId, code});
    // Kept apart from the challenge, so it holds just the code issued last, whoever it was for.
    m_lastCode = code;
    if (mailCode) {
        mailCode(email, code);
    }
    return id;
}

// Uses up a challenge only when id, user and code all match. A wrong code leaves it in place, so
// the right one can still follow, but a code that worked cannot be used twice.
bool DeletionEndpoints::takeChallenge(const nlohmann::json& body, const QString& userId) {
    const auto id = fields::text(body, "challenge_id");
    const auto code = fields::text(body, "otp_code");
    const auto it = id ? m_challenges.find(*id) : m_challenges.end();
    if (it == m_challenges.end() || !code || it->userId != userId || it->code != *code) {
        return false;
    }
    m_challenges.erase(it);
    return true;
}

Reply DeletionEndpoints::recoveryCode(const RecordedRequest& request) {
    const auto body = request.json();
    const auto email = fields::text(body, "email");
    const auto capability = fields::text(body, "capability");
    const auto* account = email ? m_auth.accountByEmail(*email) : nullptr;
    // An unregistered capability yields an empty user id from value() and so does not match the
    // account. Unknown e-mail, missing capability and a capability of another user all end in the
    // same reply.
    if (!account || !capability || m_capabilities.value(*capability) != account->userId) {
        return Reply::error(404, QStringLiteral("DELETION_NOTICE_NOT_FOUND"));
    }
    const QString id = issueChallenge(account->userId, account->email);
    return Reply::json(
        200,
        {{"challenge_id", fields::utf8(id)},
         {"expires_at", fields::utf8(Iso8601::format(m_auth.clock() + std::chrono::minutes(10)))}});
}

Reply DeletionEndpoints::recover(const RecordedRequest& request) {
    const auto body = request.json();
    const auto email = fields::text(body, "email");
    const auto capability = fields::text(body, "capability");
    const auto* account = email ? m_auth.accountByEmail(*email) : nullptr;
    if (!account || !capability || m_capabilities.value(*capability) != account->userId) {
        return Reply::error(404, QStringLiteral("DELETION_NOTICE_NOT_FOUND"));
    }
    const auto password = fields::text(body, "password");
    // A password, when sent, decides alone: if it is wrong, a valid code in the same body is
    // neither tried nor used up.
    const bool proven =
        password ? *password == account->password : takeChallenge(body, account->userId);
    if (!proven) {
        return Reply::error(401, QStringLiteral("INVALID_CREDENTIALS"));
    }
    const auto it = m_requests.find(account->userId);
    // Reached only after the proof, so a code is already spent when there turns out to be nothing
    // to recover. A second recovery also ends here, because the first one set the status to
    // recovered.
    if (it == m_requests.end() || it->status != QStringLiteral("scheduled")) {
        return Reply::json(200, {{"recovered", false}});
    }
    it->status = QStringLiteral("recovered");
    // Keeps the notice in step with the request, so noticeStatus goes from pending to recovered.
    m_noticeStates.insert(account->userId, QStringLiteral("recovered"));
    return Reply::json(200, {{"recovered", true}});
}

// The proof is stored with its user, and createRequest accepts it from that user only. The method
// is just echoed in the reply and not kept.
Reply DeletionEndpoints::issueProof(const QString& userId, const QString& method) {
    const QString proof = nextId("proof-");
    m_proofs.insert(proof, userId);
    return Reply::json(
        200,
        {{"proof", fields::utf8(proof)},
         {"auth_method", fields::utf8(method)},
         {"expires_at", fields::utf8(Iso8601::format(m_auth.clock() + std::chrono::minutes(10)))}});
}

Reply DeletionEndpoints::reauth(const RecordedRequest& request) {
    const auto userId = fields::caller(m_auth, request);
    if (!userId) {
        return fields::unauthorized();
    }
    const auto body = request.json();
    const auto* account = m_auth.accountById(*userId);
    // As in recover, a password that is present settles the matter, and the challenge is looked at
    // only without one.
    if (const auto password = fields::text(body, "password")) {
        if (!account || account->password != *password) {
            return Reply::error(403, QStringLiteral("REAUTH_FAILED"));
        }
        return issueProof(*userId, QStringLiteral("password"));
    }
    if (!takeChallenge(body, *userId)) {
        return Reply::error(403, QStringLiteral("REAUTH_FAILED"));
    }
    return issueProof(*userId, QStringLiteral("email_otp"));
}

Reply DeletionEndpoints::reauthCode(const RecordedRequest& request) {
    const auto userId = fields::caller(m_auth, request);
    if (!userId) {
        return fields::unauthorized();
    }
    const auto* account = m_auth.accountById(*userId);
    // A caller without an account still gets a challenge; mailCode, if set, is then called with an
    // empty address.
    const QString id = issueChallenge(*userId, account ? account->email : QString());
    return Reply::json(
        200,
        {{"challenge_id", fields::utf8(id)},
         {"expires_at", fields::utf8(Iso8601::format(m_auth.clock() + std::chrono::minutes(10)))}});
}

Reply DeletionEndpoints::reauthProviderSession(const RecordedRequest& request) {
    const auto userId = fields::caller(m_auth, request);
    if (!userId) {
        return fields::unauthorized();
    }
    // The caller's access token is all this route asks for; the body is not read.
    return issueProof(*userId, QStringLiteral("provider_session"));
}

Reply DeletionEndpoints::createRequest(const RecordedRequest& request) {
    const auto userId = fields::caller(m_auth, request);
    if (!userId) {
        return fields::unauthorized();
    }
    const QByteArray key = request.header("idempotency-key");
    if (key.isEmpty()) {
        return fields::invalidRequest();
    }
    const QString replayKey = *userId + QLatin1Char('\n') + QString::fromLatin1(key);
    // Must come before the proof check: the first call used up its proof, so a retry with the same
    // key would otherwise get 403 instead of the original reply.
    if (const auto replay = m_replies.constFind(replayKey); replay != m_replies.constEnd()) {
        return *replay;
    }
    const auto body = request.json();
    const auto mode = fields::text(body, "mode");
    const auto proof = fields::text(body, "reauth_proof");
    // reauth_method only has to be present and is not compared with the way the proof was
    // obtained. Both confirmations have to be true.
    if (!mode || (*mode != QStringLiteral("immediate") && *mode != QStringLiteral("period_end")) ||
        !fields::text(body, "reauth_method") || !proof ||
        fields::boolean(body, "confirms_account_deactivation") != true ||
        fields::boolean(body, "confirms_local_history_behavior") != true) {
        return fields::invalidRequest();
    }
    if (m_proofs.value(*proof) != *userId) {
        return Reply::error(403, QStringLiteral("REAUTH_REQUIRED"));
    }
    // The proof is spent before the check for an active request, so it is gone even when the call
    // merely returns the request that already exists.
    m_proofs.remove(*proof);
    if (const auto active = activeRequest(*userId)) {
        return Reply::json(200, requestReply(*active));
    }
    const Instant now = m_auth.clock();
    // An immediate request is disabled from now, a period_end one 30 days later: asked for on 1
    // March, it falls on 31 March. The recovery window is added to that moment and not to the time
    // of the request.
    const Instant disableAt =
        *mode == QStringLiteral("immediate") ? now : now + std::chrono::hours(24 * 30);
    Request created{nextId("deletion-"),         *userId,   *mode,
                    QStringLiteral("scheduled"), disableAt, disableAt + recoveryWindow};
    // Replaces a cancelled or recovered request of the same user; a scheduled one has already
    // returned above.
    m_requests.insert(*userId, created);
    m_noticeStates.insert(*userId, QStringLiteral("pending"));
    Reply reply = Reply::json(200, requestReply(created));
    m_replies.insert(replayKey, reply);
    return reply;
}

Reply DeletionEndpoints::currentRequest(const RecordedRequest& request) {
    const auto userId = fields::caller(m_auth, request);
    if (!userId) {
        return fields::unauthorized();
    }
    const auto active = activeRequest(*userId);
    // Without a scheduled request, reading gives the same 404 as cancelling.
    return active ? Reply::json(200, requestReply(*active)) : cancellationUnavailable();
}

Reply DeletionEndpoints::cancelRequest(const RecordedRequest& request) {
    const auto userId = fields::caller(m_auth, request);
    if (!userId) {
        return fields::unauthorized();
    }
    if (!activeRequest(*userId)) {
        return cancellationUnavailable();
    }
    // activeRequest has shown that the entry exists, so operator[] returns the stored request and
    // inserts nothing.
    Request& cancelled = m_requests[*userId];
    cancelled.status = QStringLiteral("cancelled");
    // The state is removed, not set to cancelled, so noticeStatus goes back to 404. After a
    // recovery, by contrast, it keeps reporting recovered.
    m_noticeStates.remove(*userId);
    return Reply::json(200, requestReply(cancelled));
}

} // namespace fakeservice
