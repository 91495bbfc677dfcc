/*
 * Answers summary requests in a fixed order of checks: the caller first, then the presence of the
 * fields, the kind and the length, so a request with several faults gets the reply for the
 * earliest. Only a request that passes them all reaches summarize.
 */
#include "tests/fake_service/SummaryEndpoints.h"

#include "tests/fake_service/RequestFields.h"

namespace fakeservice {

namespace {

QString defaultSummary(const QString& text, const QString& type, const QString& language) {
    // The three-argument arg fills the places in one pass, so a "%1" inside the text stays as it
    // is. Kind "basic" and language "en" give "[basic/en] " and up to 40 characters.
    return QStringLiteral("[%1/%2] %3").arg(type, language, text.left(40).trimmed());
}

Reply validationFailed(const QString& message) {
    return Reply::json(400, {{"error", "VALIDATION_FAILED"}, {"message", fields::utf8(message)}});
}

} // namespace

SummaryEndpoints::SummaryEndpoints(FakeService& service, AuthEndpoints& auth)
    : summarize(&defaultSummary)
    , m_auth(auth) {
    service.route("POST", QStringLiteral("/ai/summarize"),
                  [this](const RecordedRequest& r) { return generate(r); });
}

Reply SummaryEndpoints::generate(const RecordedRequest& request) {
    if (!fields::caller(m_auth, request)) {
        return fields::unauthorized();
    }
    const nlohmann::json body = request.json();
    const auto text = fields::text(body, "text");
    const auto type = fields::text(body, "summary_type");
    const auto language = fields::text(body, "language");
    if (!text || !type || !language) {
        return fields::invalidRequest();
    }
    if (*type != QStringLiteral("basic") && *type != QStringLiteral("detailed") &&
        *type != QStringLiteral("keywords")) {
        return validationFailed(QStringLiteral("Unknown summary type"));
    }
    if (text->size() < 50) {
        return validationFailed(QStringLiteral("Text too short"));
    }
    const QString summary = summarize(*text, *type, *language);
    // Lengths count UTF-16 units, and the token figures are a quarter of them, rounded down: 203
    // units give 50 tokens.
    return Reply::json(
        200, {{"summary", fields::utf8(summary)},
              {"summary_type", fields::utf8(*type)},
              {"original_length", text->size()},
              {"summary_length", summary.size()},
              {"processing_time_ms", 12},
              {"usage_info",
               {{"input_tokens", text->size() / 4}, {"output_tokens", summary.size() / 4}}}});
}

} // namespace fakeservice
