/*
 * Sends one text to the summary endpoint under the user's bearer token and turns the reply into a
 * SummaryResponse. generateSummary checks the text, then awaits send, which goes through the auth
 * notifier, gives a status other than 200 to handleErrorResponse and a 200 body to parseResponse.
 * The helpers at the top throw FormatError for a reply of the wrong shape. generateSummary turns
 * that, like other standard exceptions, into an AISummaryException, so callers handle one type.
 */
#include "app/services/AISummaryService.h"

#include "app/providers/AuthStateNotifier.h"
#include "app/services/AISummaryException.h"
#include "toolkit/core/BoundedJson.h"
#include "toolkit/core/Errors.h"

#include <QStringDecoder>

#include <cmath>
#include <limits>

namespace {

const QString kUnknownPrefix = QStringLiteral("生成总结时发生未知错误: ");
const QString kDefaultServerMessage = QStringLiteral("服务器返回错误");

// Parameters are taken by value because the coroutine frame then owns them; references could
// dangle while the call is suspended.
QCoro::Task<HttpResponse> sendSummaryWithToken(std::shared_ptr<HttpClient> client,
                                               HttpRequest request, QString token) {
    // The request is this send's own copy, so a repeat with another token does not pile up
    // authorization headers.
    request.headers.prepend({QByteArrayLiteral("authorization"), "Bearer " + token.toUtf8()});
    auto call = client->send(std::move(request));
    co_return co_await std::move(call);
}

QString decodeUtf8Strictly(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end of the bytes an error, instead of holding it
    // back for a next call that never comes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // Must follow the conversion to QString above, since that is what runs the decoder and sets
    // the error flag.
    if (decoder.hasError()) {
        throw toolkit::FormatError(QStringLiteral("The reply is not UTF-8"));
    }
    return text;
}

// Returns a reference into the object, which must outlive it. A member that is present but null
// counts as found; the type checks of the callers reject it.
const nlohmann::json& requiredMember(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) {
        throw toolkit::FormatError(
            QStringLiteral("The reply lacks \"%1\"").arg(QLatin1String(key)));
    }
    return *it;
}

QString requiredString(const nlohmann::json& object, const char* key) {
    const nlohmann::json& value = requiredMember(object, key);
    if (!value.is_string()) {
        throw toolkit::FormatError(
            QStringLiteral("\"%1\" is not a string").arg(QLatin1String(key)));
    }
    return QString::fromStdString(value.get<std::string>());
}

// A JSON number as an integer, a fraction cut off; what no 64-bit integer holds is a shape
// error rather than an undefined conversion.
qint64 requiredInteger(const nlohmann::json& object, const char* key) {
    const nlohmann::json& value = requiredMember(object, key);
    const auto outOfRange = [key] {
        return toolkit::FormatError(
            QStringLiteral("\"%1\" is out of range").arg(QLatin1String(key)));
    };
    // Tested before is_number_integer(), which is true for unsigned values too: 2^63 would pass
    // there and turn negative when read as a signed number.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
            throw outOfRange();
        }
        return static_cast<qint64>(number);
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        // Truncating comes before the range check: 12.9 gives 12 and -12.9 gives -12. The bounds
        // are uneven because -2^63 fits a qint64 and 2^63 does not. NaN and infinity are refused
        // as out of range.
        const double number = std::trunc(value.get<double>());
        // 2^63 is exactly representable; every double below it converts safely.
        constexpr double kLimit = 9223372036854775808.0;
        if (!std::isfinite(number) || number >= kLimit || number < -kLimit) {
            throw outOfRange();
        }
        return static_cast<qint64>(number);
    }
    throw toolkit::FormatError(QStringLiteral("\"%1\" is not a number").arg(QLatin1String(key)));
}

// Compares against the same names that send() writes, so both directions share one spelling. A new
// SummaryType must be added to this list, or replies that carry it are refused.
SummaryType summaryTypeFromWire(const QString& wire) {
    for (const SummaryType type :
         {SummaryType::basic, SummaryType::detailed, SummaryType::keywords}) {
        if (summaryTypeWireName(type) == wire) {
            return type;
        }
    }
    throw toolkit::FormatError(QStringLiteral("Unknown summary type \"%1\"").arg(wire));
}

} // namespace

AISummaryService::AISummaryService(AISummaryServiceDependencies deps)
    : m_deps(std::move(deps)) {}

QCoro::Task<SummaryResponse> AISummaryService::generateSummary(SummaryRequest request) {
    // Trimming serves only this test, which gives blank text its own message. The length check
    // below counts the untrimmed text in UTF-16 units: 49 is refused, 50 passes, and a character
    // outside the basic plane counts as two.
    if (request.text.trimmed().isEmpty()) {
        throw AISummaryException::textTooShort(QStringLiteral("文本内容不能为空"));
    }
    if (request.text.size() < kMinimumTextLength) {
        throw AISummaryException::textTooShort(QStringLiteral("文本长度必须至少50个字符"));
    }
    // The await has to stay inside the try. A coroutine's exception surfaces where its task is
    // awaited, so handing the task on would bypass these handlers.
    try {
        auto call = send(std::move(request));
        co_return co_await std::move(call);
    } catch (const AISummaryException&) {
        // Already has its kind and text from handleErrorResponse. Without this handler the
        // std::exception one below would wrap it again as unknown.
        throw;
    } catch (const NetworkError& error) {
        // Only a socket failure gets the fixed network text; other layers are reported as unknown
        // with their own detail appended.
        if (error.layer() == NetworkError::Layer::socket) {
            throw AISummaryException::network();
        }
        throw AISummaryException::unknown(kUnknownPrefix + QString::fromUtf8(error.what()));
    } catch (const toolkit::TimeoutError&) {
        throw AISummaryException::network();
    } catch (const std::exception& error) {
        throw AISummaryException::unknown(kUnknownPrefix + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<SummaryResponse> AISummaryService::send(SummaryRequest request) {
    // The local shared pointer keeps the notifier alive across the await, even if the container
    // replaces it meanwhile. The StateError below reaches the caller of generateSummary as an
    // unknown failure.
    const std::shared_ptr<AuthStateNotifier> notifier = m_deps.authNotifier();
    if (!notifier) {
        throw toolkit::StateError(QStringLiteral("Access token is unavailable"));
    }
    nlohmann::ordered_json body;
    body["text"] = request.text.toStdString();
    body["summary_type"] = summaryTypeWireName(request.type).toStdString();
    body["language"] = request.language.toStdString();

    HttpRequest templateRequest;
    templateRequest.method = QByteArrayLiteral("POST");
    templateRequest.url = QUrl(m_deps.apiBaseUrl + QStringLiteral("/ai/summarize"));
    templateRequest.headers = {
        {QByteArrayLiteral("content-type"), QByteArrayLiteral("application/json; charset=UTF-8")},
        {QByteArrayLiteral("accept"), QByteArrayLiteral("application/json")},
        {QByteArrayLiteral("Accept-Charset"), QByteArrayLiteral("UTF-8")},
    };
    templateRequest.body = QByteArray::fromStdString(body.dump());
    templateRequest.timeout = m_deps.requestTimeout;

    // Copies for a free coroutine, made before the co_await (see AccountHttp::send).
    const std::shared_ptr<HttpClient> client = m_deps.httpClient;
    // Captures by value and copies the template at each call, so every attempt starts from headers
    // without a token.
    AuthStateNotifier::SendFunction sendFunction = [client, templateRequest](QString token) {
        return sendSummaryWithToken(client, templateRequest, std::move(token));
    };
    auto call = notifier->authenticatedRequest(std::move(sendFunction));
    const HttpResponse response = co_await std::move(call);
    // handleErrorResponse never returns, so only a 200 reaches parseResponse; another success
    // status such as 204 is a failure here.
    if (response.statusCode != 200) {
        handleErrorResponse(response);
    }
    co_return parseResponse(response.body);
}

void AISummaryService::handleErrorResponse(const HttpResponse& response) {
    QString message = kDefaultServerMessage;
    QString code;
    // The error body is optional help: if it is not a JSON object, or a member is missing or not a
    // string, the defaults stay and the status alone picks the failure.
    const auto decoded = toolkit::BoundedJson::parse(response.body);
    if (!decoded.is_discarded() && decoded.is_object()) {
        if (const auto it = decoded.find("message"); it != decoded.end() && it->is_string()) {
            message = QString::fromStdString(it->get<std::string>());
        }
        if (const auto it = decoded.find("error"); it != decoded.end() && it->is_string()) {
            code = QString::fromStdString(it->get<std::string>());
        }
    }
    const int status = response.statusCode;
    if (status == 401) {
        throw AISummaryException::authentication();
    }
    // Matches the code as a part of the value, so a longer code that contains it counts too. A 400
    // without it falls through to the last throw and shows the service's message.
    if (status == 400 && code.contains(QStringLiteral("VALIDATION_FAILED"))) {
        throw AISummaryException::textTooShort(message);
    }
    // These statuses replace the service's message with a fixed text. Others, such as 404 or 501,
    // show the message from the body or the default one.
    if (status == 500 || status == 502 || status == 503 || status == 504) {
        throw AISummaryException::server(QStringLiteral("服务器内部错误，请稍后重试"));
    }
    throw AISummaryException::server(message);
}

SummaryResponse AISummaryService::parseResponse(const QByteArray& body) {
    // Decoding strictly before parsing makes malformed bytes a FormatError of their own, rather
    // than leaving them to the JSON parser.
    const std::string text = decodeUtf8Strictly(body).toStdString();
    const auto json = toolkit::BoundedJson::parse(text);
    if (json.is_discarded()) {
        throw toolkit::FormatError(QStringLiteral("The reply is not JSON"));
    }
    if (!json.is_object()) {
        throw toolkit::FormatError(QStringLiteral("The reply is not a JSON object"));
    }
    // Each member read below is required, so one that is missing or mistyped fails the whole reply
    // and no half-filled response gets out.
    SummaryResponse response;
    response.summary = requiredString(json, "summary");
    response.type = summaryTypeFromWire(requiredString(json, "summary_type"));
    response.originalLength = requiredInteger(json, "original_length");
    response.summaryLength = requiredInteger(json, "summary_length");
    response.processingTimeMs = requiredInteger(json, "processing_time_ms");
    const nlohmann::json& usage = requiredMember(json, "usage_info");
    if (!usage.is_object()) {
        throw toolkit::FormatError(QStringLiteral("\"usage_info\" is not an object"));
    }
    // Kept as raw JSON; only its being an object is checked, not what it holds.
    response.usageInfo = usage;
    return response;
}
