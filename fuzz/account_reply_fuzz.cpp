// The account client's replies: the status and body through the transport's reader, then the
// object through every account model that reads one.
#include "app/models/account/AccountDeletionEmailOtpChallenge.h"
#include "app/models/account/AccountDeletionReauth.h"
#include "app/models/account/AccountDeletionRequestResult.h"
#include "app/models/account/ProcessingConsentRecord.h"
#include "app/models/account/ProcessingConsentRequirement.h"
#include "app/models/account/RealtimeLeaseHandle.h"
#include "app/models/account/UserProfile.h"
#include "app/services/AccountApiException.h"
#include "app/services/AccountHttp.h"
#include "fuzz/FuzzSupport.h"
#include "toolkit/core/Errors.h"

#include <nlohmann/json.hpp>

#include <array>

namespace {

// Treats each input as one HTTP reply and offers the JSON from deletionResponseJson to seven
// models in turn. readAs catches FormatError for each model separately, so a body one model
// refuses still reaches the next. Any exception other than the expected refusals escapes the
// harness and ends the run as a finding.
template <typename Model, typename Use> void readAs(const nlohmann::json& reply, Use use) {
    try {
        use(Model::fromJson(reply));
    } catch (const toolkit::FormatError&) {
    }
}

// The first input byte modulo 13 picks the entry, so byte 17 gives index 4, status 400. Inserting
// or reordering entries changes which status a saved input replays.
constexpr std::array kStatuses{200, 201, 202, 204, 400, 401, 403, 404, 409, 410, 429, 500, 503};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    HttpResponse response;
    // Must run before the body is built, because take moves data and size past the byte it reads.
    // Empty input gives status 200 with an empty body.
    response.statusCode = kStatuses[fuzzsupport::take(data, size, kStatuses.size())];
    response.body = fuzzsupport::bytes(data, size);
    AccountHttp http{AccountServiceDependencies{}};
    nlohmann::json reply;
    try {
        reply = http.deletionResponseJson(response);
    } catch (const AccountApiException&) {
        return 0;
    } catch (const toolkit::FormatError&) {
        return 0;
    }
    const auto ignore = [](const auto&) {};
    readAs<UserProfile>(reply, [](const UserProfile& profile) { (void)profile.toJson().dump(); });
    readAs<RealtimeLeaseHandle>(
        reply, [](const RealtimeLeaseHandle& lease) { (void)lease.toJson().dump(); });
    readAs<ProcessingConsentRequirement>(reply, ignore);
    readAs<ProcessingConsentRecord>(reply, ignore);
    readAs<AccountDeletionReauth>(reply, ignore);
    readAs<AccountDeletionEmailOtpChallenge>(reply, ignore);
    readAs<AccountDeletionRequestResult>(reply, ignore);
    return 0;
}
