#pragma once

#include "tests/fake_service/AuthEndpoints.h"

#include <functional>

namespace fakeservice {

// AI summaries: a signed-in caller posts a text, a kind and a language and gets a summary
// made by `summarize` (by default a short deterministic one). Texts under 50 characters and
// unknown kinds are refused as the service does, with "VALIDATION_FAILED".
class SummaryEndpoints {
public:
    using Summarizer =
        std::function<QString(const QString& text, const QString& type, const QString& language)>;

    SummaryEndpoints(FakeService& service, AuthEndpoints& auth);

    Summarizer summarize;

private:
    Reply generate(const RecordedRequest& request);

    AuthEndpoints& m_auth;
};

} // namespace fakeservice
