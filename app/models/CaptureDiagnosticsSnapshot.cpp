/*
 * Turns the host's CBOR capture report into a typed snapshot, writes it back as JSON, and picks
 * the recovery step to offer the user. Types and formats are checked before the values that depend
 * on them are converted, and a failed check throws, so the half-filled snapshot is dropped.
 * Unrecognised enum names, failure codes and error domains do not fail the read; they become fixed
 * fallback values. recoveryFor works on the stored fields and asks the host nothing, so its answer
 * is as old as observedAt.
 */
#include "app/models/CaptureDiagnosticsSnapshot.h"

#include "toolkit/core/Errors.h"

#include <QRegularExpression>
#include <QStringList>

#include <array>

#ifndef ORVANTA_TEAM_ID
// Used when the build sets no value. It has to expand to a string literal, because makerTeamId
// passes it to QStringLiteral. This default is ten capitals and digits, so teamPattern accepts it.
#define ORVANTA_TEAM_ID "DEVBUILD00"
#endif

namespace {

// A stage outside this list rejects the failure and with it the whole snapshot, unlike an entry
// missing from the two lists below.
const QStringList kFailureStages = {QStringLiteral("enumeration"), QStringLiteral("create"),
                                    QStringLiteral("start"), QStringLiteral("stream"),
                                    QStringLiteral("stop")};
// A code outside this list is stored as START_FAILED. recoveryFor compares with PERMISSION_DENIED
// and MICROPHONE_PERMISSION_DENIED, so those two spellings must stay the same in both places.
const QStringList kFailureAppCodes = {
    QStringLiteral("PERMISSION_DENIED"),    QStringLiteral("MICROPHONE_PERMISSION_DENIED"),
    QStringLiteral("CONFIGURATION_FAILED"), QStringLiteral("STREAM_CREATION_FAILED"),
    QStringLiteral("STREAM_START_FAILED"),  QStringLiteral("CAPTURE_FAILED"),
    QStringLiteral("STOP_FAILED"),          QStringLiteral("STOP_PENDING"),
    QStringLiteral("STOP_TIMEOUT"),         QStringLiteral("TIMEOUT"),
    QStringLiteral("START_FAILED")};
// An unlisted domain is stored as "other", so free text from the host does not reach toJson
// through this field.
const QStringList kFailureDomains = {
    QStringLiteral("SCStreamErrorDomain"),
    QStringLiteral("com.apple.ScreenCaptureKit.SCStreamErrorDomain"),
    QStringLiteral("AVFoundationErrorDomain"), QStringLiteral("NSOSStatusErrorDomain"),
    QStringLiteral("NSCocoaErrorDomain")};

// Leaves by exception, which is why callers go on to use the checked value without a return or an
// else.
[[noreturn]] void invalidSnapshot(const QString& message) {
    throw toolkit::FormatError(message);
}

// QCborMap::value gives undefined for a missing key, so a missing key and an explicit null are
// treated alike.
bool isAbsent(const QCborValue& value) {
    return value.isUndefined() || value.isNull();
}

// Covers U+0000 to U+001F and U+007F, so tabs and line breaks count too.
bool hasControlCharacters(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() <= 0x1F || c.unicode() == 0x7F) {
            return true;
        }
    }
    return false;
}

// A missing key fails just as a non-string does. The limit is inclusive and counts UTF-16 units,
// so a character outside the basic plane uses two. The message names the key but not the value,
// which keeps local paths out of the error text.
QString boundedString(const QCborMap& map, const QString& key, qsizetype maximum) {
    const QCborValue value = map.value(key);
    if (!value.isString()) {
        invalidSnapshot(QStringLiteral("Invalid ") + key);
    }
    const QString text = value.toString();
    if (text.isEmpty() || text.size() > maximum || hasControlCharacters(text)) {
        invalidSnapshot(QStringLiteral("Invalid ") + key);
    }
    return text;
}

// The pattern settles the shape, and a text that fits it can still be refused by Iso8601::parse. A
// zone is required: "2024-05-01T10:00:00" fails, while "2024-05-01T10:00:00.123456+02:00" matches
// and, at 32 units, is within the limit of 40.
Instant utcTimestamp(const QCborMap& map, const QString& key) {
    // Anchored as a whole: "$" alone would also match before a final line feed.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(
        "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(?:\\.\\d{1,6})?(?:Z|[+-]\\d\\d:\\d\\d)")));
    const QString text = boundedString(map, key, 40);
    if (!pattern.match(text).hasMatch()) {
        invalidSnapshot(QStringLiteral("Invalid ") + key);
    }
    const auto instant = Iso8601::parse(text);
    if (!instant) {
        invalidSnapshot(QStringLiteral("Invalid ") + key);
    }
    return *instant;
}

// Finds the candidate whose wire name equals the text, case included. A missing, non-string or
// unknown value gives the fallback instead of throwing, so a host that knows newer names can still
// be read. A candidate left out of the array is read as the fallback even though it has a name.
template <typename E, std::size_t N>
E enumValue(const QCborValue& value, const std::array<E, N>& values, E fallback) {
    if (!value.isString()) {
        return fallback;
    }
    for (E candidate : values) {
        if (captureEnumName(candidate) == value.toString()) {
            return candidate;
        }
    }
    return fallback;
}

// A CBOR double such as 1.0 is not an integer here and fails, as do 0 and negative numbers.
bool isPositiveInteger(const QCborValue& value) {
    return value.isInteger() && value.toInteger() > 0;
}

// Writes null rather than leaving the key out, so the set of keys does not depend on which values
// are known.
nlohmann::ordered_json optionalJsonText(const std::optional<QString>& text) {
    return text ? nlohmann::ordered_json(text->toStdString()) : nlohmann::ordered_json(nullptr);
}

} // namespace

// The attempt, native code and stage must be valid; nativeCode may be zero or negative. They are
// checked before occurredAt, so a failure with both a bad stage and a bad time reports "Invalid
// native failure".
NativeCaptureFailure NativeCaptureFailure::fromJson(const QCborMap& map) {
    const QCborValue attempt = map.value(QStringLiteral("attemptId"));
    const QCborValue nativeCode = map.value(QStringLiteral("nativeCode"));
    const QCborValue stage = map.value(QStringLiteral("stage"));
    if (!isPositiveInteger(attempt) || !nativeCode.isInteger() || !stage.isString() ||
        !kFailureStages.contains(stage.toString())) {
        invalidSnapshot(QStringLiteral("Invalid native failure"));
    }
    NativeCaptureFailure failure;
    failure.attemptId = attempt.toInteger();
    failure.stage = stage.toString();
    const QCborValue appCode = map.value(QStringLiteral("appCode"));
    // The fallback also steers recovery: an unknown code becomes START_FAILED, which matches
    // neither permission code, so recoveryFor can reach retryOnceByUser instead of sending the
    // user to the settings.
    failure.appCode = appCode.isString() && kFailureAppCodes.contains(appCode.toString())
                          ? appCode.toString()
                          : QStringLiteral("START_FAILED");
    const QCborValue domain = map.value(QStringLiteral("domain"));
    failure.domain = domain.isString() && kFailureDomains.contains(domain.toString())
                         ? domain.toString()
                         : QStringLiteral("other");
    failure.nativeCode = nativeCode.toInteger();
    failure.occurredAt = utcTimestamp(map, QStringLiteral("occurredAt"));
    return failure;
}

nlohmann::ordered_json NativeCaptureFailure::toJson() const {
    nlohmann::ordered_json json;
    json["attemptId"] = attemptId;
    json["stage"] = stage.toStdString();
    json["appCode"] = appCode.toStdString();
    json["domain"] = domain.toStdString();
    json["nativeCode"] = nativeCode;
    json["occurredAt"] = Iso8601::format(occurredAt).toStdString();
    return json;
}

// recoveryFor compares the snapshot's teamId with this value, so a copy signed by another team
// than the build names gets checkRunningCopy.
QString CaptureDiagnosticsSnapshot::makerTeamId() {
    return QStringLiteral(ORVANTA_TEAM_ID);
}

// The order of the checks decides which message is thrown when several fields are wrong, beginning
// with observedAt. The contents of lastCaptureFailure are read last, so a bad bundlePath is
// reported before a bad failure stage.
CaptureDiagnosticsSnapshot CaptureDiagnosticsSnapshot::fromJson(const QCborMap& map) {
    const auto at = [&](const char* key) { return map.value(QString::fromLatin1(key)); };
    CaptureDiagnosticsSnapshot snapshot;
    snapshot.observedAt = utcTimestamp(map, QStringLiteral("observedAt"));

    // toInteger and toBool return a default for a wrong type instead of failing, so types are
    // tested here, before the conversions further down.
    const QCborValue schema = at("schemaVersion");
    if (!(schema.isInteger() && schema.toInteger() == 1) || !isPositiveInteger(at("processId")) ||
        !isPositiveInteger(at("build")) || !at("isReadOnlyLocation").isBool() ||
        !at("isExpectedInstallLocation").isBool()) {
        invalidSnapshot(QStringLiteral("Invalid capture snapshot"));
    }
    // These two may be missing or null, but a value of another type, such as the text "true",
    // rejects the snapshot.
    for (const char* key : {"masReceiptPresent", "restartRequiredByNativeEvidence"}) {
        if (!isAbsent(at(key)) && !at(key).isBool()) {
            invalidSnapshot(QStringLiteral("Invalid capture snapshot"));
        }
    }
    static const QRegularExpression teamPattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Z0-9]{10}")));
    static const QRegularExpression hashPattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[a-f0-9]{64}")));
    // The pairs hold pointers so that the loop uses the static patterns without copying them. A
    // present value must match in full: a drHash with capital hex digits is refused.
    for (const auto& [key, pattern] :
         {std::pair{"teamId", &teamPattern}, std::pair{"drHash", &hashPattern}}) {
        const QCborValue value = at(key);
        if (!isAbsent(value) &&
            !(value.isString() && pattern->match(value.toString()).hasMatch())) {
            invalidSnapshot(QStringLiteral("Invalid signing metadata"));
        }
    }
    const QCborValue failure = at("lastCaptureFailure");
    if (!isAbsent(failure)) {
        if (!failure.isMap()) {
            invalidSnapshot(QStringLiteral("Invalid capture failure"));
        }
        // CBOR allows keys of other types, while the failure is looked up by text keys, so a map
        // with a non-text key is refused as a whole.
        for (const QCborValue& key : failure.toMap().keys()) {
            if (!key.isString()) {
                invalidSnapshot(QStringLiteral("Invalid capture failure"));
            }
        }
    }
    snapshot.bundlePath = boundedString(map, QStringLiteral("bundlePath"), 2048);
    snapshot.executablePath = boundedString(map, QStringLiteral("executablePath"), 2048);
    snapshot.bundleId = boundedString(map, QStringLiteral("bundleId"), 255);
    snapshot.version = boundedString(map, QStringLiteral("version"), 40);

    // From here to microphoneStatus nothing throws. The fallbacks are the cautious values: an
    // unknown channel makes recoveryFor answer checkRunningCopy, and an unreadable permission
    // counts as unavailable rather than granted.
    snapshot.compiledChannel = enumValue(
        at("compiledChannel"),
        std::array{CaptureChannel::direct, CaptureChannel::appStore, CaptureChannel::unknown},
        CaptureChannel::unknown);
    snapshot.signingFlavor = enumValue(
        at("signingFlavor"),
        std::array{CaptureSigningFlavor::developerId, CaptureSigningFlavor::appleDistribution,
                   CaptureSigningFlavor::appleStore, CaptureSigningFlavor::appleDevelopment,
                   CaptureSigningFlavor::adhoc, CaptureSigningFlavor::unknown},
        CaptureSigningFlavor::unknown);
    snapshot.screenPreflight =
        enumValue(at("screenPreflight"),
                  std::array{ScreenPreflight::allowed, ScreenPreflight::notAllowed,
                             ScreenPreflight::unavailable},
                  ScreenPreflight::unavailable);
    snapshot.microphoneStatus = enumValue(
        at("microphoneStatus"),
        std::array{MicrophoneAuthorization::authorized, MicrophoneAuthorization::denied,
                   MicrophoneAuthorization::restricted, MicrophoneAuthorization::notDetermined,
                   MicrophoneAuthorization::unavailable},
        MicrophoneAuthorization::unavailable);

    snapshot.processId = at("processId").toInteger();
    snapshot.build = at("build").toInteger();
    snapshot.isReadOnlyLocation = at("isReadOnlyLocation").toBool();
    snapshot.isExpectedInstallLocation = at("isExpectedInstallLocation").toBool();
    // A null passed the check above but is not a string, so the optional stays empty, as it does
    // for a missing key.
    if (at("teamId").isString()) {
        snapshot.teamId = at("teamId").toString();
    }
    if (at("drHash").isString()) {
        snapshot.drHash = at("drHash").toString();
    }
    // Keeps three states, since a missing receipt answer is not the same as false.
    if (at("masReceiptPresent").isBool()) {
        snapshot.masReceiptPresent = at("masReceiptPresent").toBool();
    }
    // Here missing, null and false all become false; a restart is advised on an explicit true
    // alone.
    snapshot.restartRequiredByNativeEvidence = at("restartRequiredByNativeEvidence").isTrue();
    if (!isAbsent(failure)) {
        snapshot.lastCaptureFailure = NativeCaptureFailure::fromJson(failure.toMap());
    }
    return snapshot;
}

// ordered_json keeps insertion order, so the order of these assignments is the order of the
// output.
nlohmann::ordered_json CaptureDiagnosticsSnapshot::toJson(bool includeLocalPaths) const {
    nlohmann::ordered_json json;
    json["schemaVersion"] = 1;
    json["observedAt"] = Iso8601::format(observedAt).toStdString();
    json["processId"] = processId;
    json["bundleId"] = bundleId.toStdString();
    json["version"] = version.toStdString();
    json["build"] = build;
    json["compiledChannel"] = captureEnumName(compiledChannel).toStdString();
    json["signingFlavor"] = captureEnumName(signingFlavor).toStdString();
    json["teamId"] = optionalJsonText(teamId);
    json["drHash"] = optionalJsonText(drHash);
    json["isReadOnlyLocation"] = isReadOnlyLocation;
    json["isExpectedInstallLocation"] = isExpectedInstallLocation;
    json["screenPreflight"] = captureEnumName(screenPreflight).toStdString();
    json["microphoneStatus"] = captureEnumName(microphoneStatus).toStdString();
    json["masReceiptPresent"] =
        masReceiptPresent ? nlohmann::ordered_json(*masReceiptPresent) : nullptr;
    json["restartRequiredByNativeEvidence"] = restartRequiredByNativeEvidence;
    json["lastCaptureFailure"] =
        lastCaptureFailure ? lastCaptureFailure->toJson() : nlohmann::ordered_json(nullptr);
    // The paths can reveal the names of local folders, so a caller has to ask for them; when
    // included they come last.
    if (includeLocalPaths) {
        json["bundlePath"] = bundlePath.toStdString();
        json["executablePath"] = executablePath.toStdString();
    }
    return json;
}

// The rules run from top to bottom and the first match wins, so moving one changes the answers.
// Identity comes before permissions, and permissions before the last failure. Of that failure only
// its presence and its appCode matter here; the stage, domain and native code play no part.
CaptureRecoveryDecision CaptureDiagnosticsSnapshot::recoveryFor(CaptureInput input) const {
    using Action = CaptureRecoveryAction;
    const bool microphone = input == CaptureInput::microphone;
    const auto decide = [](Action action) { return CaptureRecoveryDecision{action, false}; };

    // The signature has to fit the channel: direct needs developerId, and appStore accepts
    // appleStore or appleDistribution. An empty teamId is unequal to the maker's, so an unsigned
    // copy stops here as well. Until this passes, the reported permissions are not considered,
    // since they may belong to another copy.
    if ((compiledChannel == CaptureChannel::direct &&
         signingFlavor != CaptureSigningFlavor::developerId) ||
        (compiledChannel == CaptureChannel::appStore &&
         signingFlavor != CaptureSigningFlavor::appleStore &&
         signingFlavor != CaptureSigningFlavor::appleDistribution) ||
        compiledChannel == CaptureChannel::unknown || teamId != makerTeamId() ||
        bundleId != kBundleId || isReadOnlyLocation || !isExpectedInstallLocation) {
        return decide(Action::checkRunningCopy); // rules 1 to 7
    }
    if (microphone) {
        // The last failure can overrule the reported status: with "authorized" and a
        // MICROPHONE_PERMISSION_DENIED failure the user is still sent to the settings.
        if (microphoneStatus == MicrophoneAuthorization::denied ||
            (lastCaptureFailure &&
             lastCaptureFailure->appCode == QLatin1String("MICROPHONE_PERMISSION_DENIED"))) {
            return decide(Action::openSettingsByUser); // rules 8, 9
        }
        if (microphoneStatus == MicrophoneAuthorization::notDetermined) {
            return decide(Action::requestPermissionByUser); // rule 10
        }
        if (microphoneStatus == MicrophoneAuthorization::restricted ||
            microphoneStatus == MicrophoneAuthorization::unavailable) {
            return decide(Action::contactSupport); // rule 11
        }
    } else if (screenPreflight != ScreenPreflight::allowed && !lastCaptureFailure) {
        // Applies while no capture has failed yet. Once there is a failure, a preflight other than
        // allowed is passed over and the failure rules below decide.
        return decide(Action::contactSupport); // rule 12
    }
    // The rules below read lastCaptureFailure, so this return also guards their access to it.
    if (!lastCaptureFailure) {
        return decide(Action::none); // rule 13
    }
    // Native evidence counts only together with a recorded failure, and it goes ahead of the
    // permission and retry rules. This is the one decision with restartRequired set.
    if (restartRequiredByNativeEvidence) {
        return {Action::restartNormallyByUser, true}; // rule 14
    }
    // For the microphone the same code falls through to the retry, because its own denial has been
    // handled above.
    if (!microphone && lastCaptureFailure->appCode == QLatin1String("PERMISSION_DENIED")) {
        return decide(Action::openSettingsByUser); // rule 15
    }
    // What is left is a failure without a clearer remedy, for example TIMEOUT or the START_FAILED
    // fallback.
    return decide(Action::retryOnceByUser); // rule 16
}
