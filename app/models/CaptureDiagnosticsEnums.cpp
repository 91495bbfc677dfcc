/*
 * Gives capture enum values their wire text by using the enumerator's number as an index into a
 * table of names. The tables repeat the declaration order in the header, so reordering or
 * inserting an enumerator there means the same change here. The snapshot's JSON writer uses these
 * names, and its parser matches incoming text against them, so changing a string alters both
 * directions.
 */
#include "app/models/CaptureDiagnosticsEnums.h"

#include <array>

namespace {

// The bounds-checked at() throws std::out_of_range for an index past the table. A negative index
// becomes a huge size_t and throws too.
template <std::size_t N> QString nameAt(const std::array<const char*, N>& names, int index) {
    return QString::fromLatin1(names.at(static_cast<std::size_t>(index)));
}

} // namespace

QString captureEnumName(CaptureChannel value) {
    static constexpr std::array<const char*, 3> names = {"direct", "appStore", "unknown"};
    return nameAt(names, static_cast<int>(value));
}

QString captureEnumName(CaptureSigningFlavor value) {
    static constexpr std::array<const char*, 6> names = {
        "developerId", "appleDistribution", "appleStore", "appleDevelopment", "adhoc", "unknown"};
    return nameAt(names, static_cast<int>(value));
}

QString captureEnumName(ScreenPreflight value) {
    // ScreenPreflight::notAllowed has the value 1, so it picks the second entry, "notAllowed".
    static constexpr std::array<const char*, 3> names = {"allowed", "notAllowed", "unavailable"};
    return nameAt(names, static_cast<int>(value));
}

QString captureEnumName(MicrophoneAuthorization value) {
    static constexpr std::array<const char*, 5> names = {"authorized", "denied", "restricted",
                                                         "notDetermined", "unavailable"};
    return nameAt(names, static_cast<int>(value));
}

QString captureEnumName(CaptureRecoveryAction value) {
    static constexpr std::array<const char*, 7> names = {"none",
                                                         "requestPermissionByUser",
                                                         "openSettingsByUser",
                                                         "retryOnceByUser",
                                                         "restartNormallyByUser",
                                                         "checkRunningCopy",
                                                         "contactSupport"};
    return nameAt(names, static_cast<int>(value));
}
