/*
 * Answers getSnapshot with a map describing the running copy, its permissions and the last
 * recorded capture failure. The handler first runs probeSources under a time limit, then passes
 * the result to snapshot, which lowers a granted permission to "unavailable" when its source is
 * missing. recordFailure fills m_lastFailure separately, and later snapshots carry it along.
 * Because the probe suspends, the handler and the probe each hold a copy of m_alive and check it
 * before going on.
 */
#include "host/AppIdentityChannel.h"

#include "host/HostLog.h"
#include "host/InstallLocation.h"
#include "host/platform/CaptureBackend.h"
#include "host/platform/CapturePermissions.h"
#include "host/platform/FileSystemProbe.h"
#include "toolkit/async/WithTimeout.h"
#include "toolkit/core/Errors.h"

#include <QCoreApplication>
#include <QDir>

#include <charconv>

namespace {

// A closed list: recordFailure drops a failure whose stage is not here, whereas an unlisted code
// or domain is replaced and the record kept.
const QStringList kStages = {QStringLiteral("enumeration"), QStringLiteral("create"),
                             QStringLiteral("start"), QStringLiteral("stream"),
                             QStringLiteral("stop")};
const QStringList kAppCodes = {
    QStringLiteral("PERMISSION_DENIED"),    QStringLiteral("MICROPHONE_PERMISSION_DENIED"),
    QStringLiteral("CONFIGURATION_FAILED"), QStringLiteral("STREAM_CREATION_FAILED"),
    QStringLiteral("STREAM_START_FAILED"),  QStringLiteral("CAPTURE_FAILED"),
    QStringLiteral("STOP_FAILED"),          QStringLiteral("STOP_PENDING"),
    QStringLiteral("STOP_TIMEOUT"),         QStringLiteral("TIMEOUT"),
    QStringLiteral("START_FAILED")};
const QStringList kDomains = {QStringLiteral("SCStreamErrorDomain"),
                              QStringLiteral("com.apple.ScreenCaptureKit.SCStreamErrorDomain"),
                              QStringLiteral("AVFoundationErrorDomain"),
                              QStringLiteral("NSOSStatusErrorDomain"),
                              QStringLiteral("NSCocoaErrorDomain")};

// An absent value becomes an explicit CBOR null, so its key stays in the map.
QCborValue optionalText(const std::optional<QString>& text) {
    return text ? QCborValue(*text) : QCborValue(nullptr);
}

} // namespace

namespace host {

AppIdentityChannel::AppIdentityChannel(toolkit::BinaryMessenger& messenger,
                                       Dependencies dependencies)
    : m_channel(messenger, kChannelName)
    , m_dependencies(std::move(dependencies)) {
    // An empty std::function would throw when called, and both snapshot and recordFailure call the
    // clock unchecked.
    if (!m_dependencies.clock) {
        m_dependencies.clock = [] { return QDateTime::currentDateTimeUtc(); };
    }
    // Zero stands for "not given" and is replaced by this process's own id.
    if (m_dependencies.processId == 0) {
        m_dependencies.processId = QCoreApplication::applicationPid();
    }
    // The channel object removes this handler when it goes, together with this object.
    m_channel.setMethodCallHandler([this](toolkit::MethodCall call) -> QCoro::Task<QCborValue> {
        if (call.method != QLatin1String("getSnapshot")) {
            throw toolkit::MissingPluginError(call.method);
        }
        // Held by the coroutine itself, so the flag can still be read if this object is destroyed
        // during the wait.
        const std::shared_ptr<bool> alive = m_alive;
        // Both start as missing, unlike the struct's defaults, so a time-out leaves a snapshot
        // without sources instead of failing the call.
        SourceAvailability sources{false, false};
        try {
            auto probe = toolkit::withTimeout(probeSources(), m_dependencies.probeTimeout);
            sources = co_await std::move(probe);
        } catch (const toolkit::TimeoutError&) {
        }
        // Must come before snapshot, which reads members that are gone once the flag is false.
        if (!*alive) {
            throw toolkit::ChannelError(QStringLiteral("CANCELLED"));
        }
        co_return QCborValue(snapshot(sources));
    });
}

AppIdentityChannel::~AppIdentityChannel() {
    *m_alive = false;
}

// Accepts an optional sign followed by ASCII digits: "+42" gives 42 and "-7" gives -7, while
// "1.2", "4b" and a text with spaces give 0. A result of 0 therefore does not tell a real zero
// from an unreadable build.
std::int64_t AppIdentityChannel::parseBuild(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) {
        return 0;
    }
    std::string digits = text->toStdString();
    std::size_t first = 0;
    if (digits[0] == '+') {
        first = 1;
    } else if (digits[0] == '-') {
        first = 1;
    }
    // A sign with no digits after it.
    if (first == digits.size()) {
        return 0;
    }
    for (std::size_t i = first; i < digits.size(); ++i) {
        if (digits[i] < '0' || digits[i] > '9') {
            return 0;
        }
    }
    // from_chars refuses a leading '+'.
    const char* begin = digits.data() + (digits[0] == '+' ? 1 : 0);
    const char* end = digits.data() + digits.size();
    std::int64_t value = 0;
    // A minus sign is left in for from_chars to read. A number beyond 64 bits, such as
    // 9223372036854775808, reports an error here and becomes 0.
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || stop != end) {
        return 0;
    }
    return value;
}

// Converted to UTC first because the Z is a quoted literal, not computed from the time. Fractions
// of a second are cut: 14:05:09.800 at +02:00 becomes 12:05:09Z on the same day.
QString AppIdentityChannel::timestamp(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

AppIdentityChannel::SigningIdentity AppIdentityChannel::currentSigningIdentity() {
    return m_dependencies.identity ? m_dependencies.identity->currentSigningIdentity()
                                   : SigningIdentity{};
}

// Asks for the outputs, then for the default input. A failure in the first question ends the probe
// with neither source; a failure in the second keeps the system audio answer and leaves the
// microphone missing.
QCoro::Task<SourceAvailability> AppIdentityChannel::probeSources() {
    CaptureBackend* backend = m_dependencies.sources;
    if (!backend) {
        // The defaults are true, so without a backend the permission states reach the snapshot
        // unchanged.
        co_return SourceAvailability{};
    }
    // The flag and the backend pointer are both locals, so nothing after the first wait reads a
    // member.
    const std::shared_ptr<bool> alive = m_alive;
    SourceAvailability found{false, false};
    try {
        const std::vector<CaptureOutput> outputs = co_await backend->enumerateOutputs();
        // Just the first output counts; later ones are not searched for a monitor source.
        found.systemAudio = !outputs.empty() && !outputs.front().monitorSource.isEmpty();
    } catch (...) {
        co_return found; // no server, no sources
    }
    if (!*alive) {
        co_return found;
    }
    try {
        const std::optional<CaptureInput> input = co_await backend->defaultInput();
        // A default input that is a monitor does not count as a microphone.
        found.microphone = input.has_value() && !input->isMonitor;
    } catch (...) {
    }
    co_return found;
}

QCborMap AppIdentityChannel::snapshot(SourceAvailability sources) {
    const SigningIdentity identity = currentSigningIdentity();
    const BundleInfo& bundle = m_dependencies.bundle;
    FileSystemProbe* files = m_dependencies.fileSystem;

    // Stays empty when there is no file system probe or the probe cannot tell; the map below
    // reports that case as read-only.
    const std::optional<bool> readOnly =
        files ? files->isReadOnlyVolume(bundle.location()) : std::nullopt;
    std::optional<QString> resolved = files ? files->resolvedPath(bundle.location()) : std::nullopt;
    // Cleaned in both cases, so that doubled slashes or ".." parts do not upset the comparison
    // with the install location.
    const QString bundlePath =
        resolved ? QDir::cleanPath(*resolved) : QDir::cleanPath(bundle.location());

    // The plain comparison works without a file system probe; the wider check needs one.
    const bool expectedLocation = bundlePath == InstallLocation::kSystemInstallLocation ||
                                  (files && InstallLocation::isExpected(*files, bundlePath));

    // These two values stand when no permissions object was given.
    QString microphoneStatus = QStringLiteral("unavailable");
    QString screenPreflight = QStringLiteral("notAllowed");
    if (CapturePermissions* permissions = m_dependencies.permissions) {
        // Switching on the integer lets a value outside the four known states fall to the default
        // and stay "unavailable".
        switch (static_cast<int>(permissions->microphoneStatus())) {
        case static_cast<int>(MicrophoneAuthorization::notDetermined):
            microphoneStatus = QStringLiteral("notDetermined");
            break;
        case static_cast<int>(MicrophoneAuthorization::restricted):
            microphoneStatus = QStringLiteral("restricted");
            break;
        case static_cast<int>(MicrophoneAuthorization::denied):
            microphoneStatus = QStringLiteral("denied");
            break;
        case static_cast<int>(MicrophoneAuthorization::authorized):
            microphoneStatus = QStringLiteral("authorized");
            break;
        default:
            break;
        }
        if (permissions->screenCapturePreflight()) {
            screenPreflight = QStringLiteral("allowed");
        }
    }
    // A missing source replaces a granted state and nothing else. With no microphone, "authorized"
    // becomes "unavailable" but "denied" stays "denied", so the refusal still shows.
    if (!sources.systemAudio && screenPreflight == QLatin1String("allowed")) {
        screenPreflight = QStringLiteral("unavailable");
    }
    if (!sources.microphone && microphoneStatus == QLatin1String("authorized")) {
        microphoneStatus = QStringLiteral("unavailable");
    }

    const std::optional<QString> channel = bundle.text("OrvantaDistributionChannel");
    QString compiledChannel = QStringLiteral("unknown");
    // An empty optional equals neither text, so the dereference below has a value. Other channel
    // names are reported as "unknown".
    if (channel == QStringLiteral("direct") || channel == QStringLiteral("appStore")) {
        compiledChannel = *channel;
    }

    QCborMap map;
    map.insert(QStringLiteral("schemaVersion"), 1);
    map.insert(QStringLiteral("observedAt"), timestamp(m_dependencies.clock()));
    map.insert(QStringLiteral("processId"), static_cast<qint64>(m_dependencies.processId));
    map.insert(QStringLiteral("bundlePath"), bundlePath);
    map.insert(QStringLiteral("executablePath"),
               bundle.executablePath().value_or(QStringLiteral("unknown")));
    map.insert(QStringLiteral("bundleId"),
               bundle.text("CFBundleIdentifier").value_or(QStringLiteral("unknown")));
    map.insert(QStringLiteral("version"),
               bundle.text("CFBundleShortVersionString").value_or(QStringLiteral("unknown")));
    map.insert(QStringLiteral("build"),
               static_cast<qint64>(parseBuild(bundle.text("CFBundleVersion"))));
    map.insert(QStringLiteral("compiledChannel"), compiledChannel);
    map.insert(QStringLiteral("signingFlavor"), identity.flavor);
    map.insert(QStringLiteral("teamId"), optionalText(identity.teamId));
    map.insert(QStringLiteral("drHash"), optionalText(identity.drHash));
    // False only for a volume known to be writable: true gives true, false gives false, and an
    // unknown state gives true.
    map.insert(QStringLiteral("isReadOnlyLocation"), !(readOnly.has_value() && !*readOnly));
    map.insert(QStringLiteral("isExpectedInstallLocation"), expectedLocation);
    map.insert(QStringLiteral("screenPreflight"), screenPreflight);
    map.insert(QStringLiteral("microphoneStatus"), microphoneStatus);
    // No store receipt exists for this build.
    map.insert(QStringLiteral("masReceiptPresent"), QCborValue(nullptr));
    map.insert(QStringLiteral("restartRequiredByNativeEvidence"), false);
    map.insert(QStringLiteral("lastCaptureFailure"),
               m_lastFailure ? QCborValue(*m_lastFailure) : QCborValue(nullptr));
    return map;
}

void AppIdentityChannel::recordFailure(std::int64_t attemptId, const QString& stage,
                                       const QString& appCode, const NativeError& error) {
    // Attempt numbers start at 1. A rejected call returns before anything is written, so the
    // previous record stays.
    if (attemptId < 1 || !kStages.contains(stage)) {
        return;
    }
    QCborMap record;
    record.insert(QStringLiteral("attemptId"), static_cast<qint64>(attemptId));
    record.insert(QStringLiteral("stage"), stage);
    // An unlisted code does not lose the failure: its stage, domain and native number are still
    // recorded.
    record.insert(QStringLiteral("appCode"),
                  kAppCodes.contains(appCode) ? appCode : QStringLiteral("START_FAILED"));
    record.insert(QStringLiteral("domain"),
                  kDomains.contains(error.domain()) ? error.domain() : QStringLiteral("other"));
    record.insert(QStringLiteral("nativeCode"), static_cast<qint64>(error.code()));
    record.insert(QStringLiteral("occurredAt"), timestamp(m_dependencies.clock()));
    // One record is held, so each accepted failure replaces the one before it.
    m_lastFailure = std::move(record);
    qCInfo(host::log::appIdentity).noquote()
        << QStringLiteral("AppIdentityChannel: Recorded capture failure (attempt %1, %2)")
               .arg(attemptId)
               .arg(stage);
}

} // namespace host
