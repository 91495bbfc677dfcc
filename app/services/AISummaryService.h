#pragma once

#include "app/core/network/HttpClient.h"
#include "app/models/SummaryRequest.h"
#include "app/models/SummaryResponse.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

class AuthStateNotifier;

// What the summary client talks to, injected so tests run it against a fake service.
struct AISummaryServiceDependencies {
    // Read at each call (the sign-in state of the current container).
    std::function<std::shared_ptr<AuthStateNotifier>()> authNotifier;
    std::shared_ptr<HttpClient> httpClient;
    QString apiBaseUrl;
    // A summary may take the service a while, but a hung call must not hold its running mark
    // for ever; the bound ends as a network failure.
    std::chrono::milliseconds requestTimeout{120'000};
};

// Asks the service for a summary of one text. Every failure comes out as an
// AISummaryException with a kind and the text shown to the user.
class AISummaryService {
public:
    static constexpr int kMinimumTextLength = 50;

    explicit AISummaryService(AISummaryServiceDependencies deps);

    QCoro::Task<SummaryResponse> generateSummary(SummaryRequest request);
    // The body of a 200 reply; throws toolkit::FormatError when it is not a summary.
    static SummaryResponse parseResponse(const QByteArray& body);

private:
    QCoro::Task<SummaryResponse> send(SummaryRequest request);
    [[noreturn]] static void handleErrorResponse(const HttpResponse& response);

    AISummaryServiceDependencies m_deps;
};
