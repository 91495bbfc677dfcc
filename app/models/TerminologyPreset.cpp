/*
 * Converts a terminology preset to and from JSON and checks it against the limits on count, length
 * and size. Reading checks only the shape of the JSON, so a preset from fromJson can still be
 * empty, oversized or full of duplicates until validate is asked. validate measures trimmed terms
 * and the very JSON that corpus builds, so its limits apply to what gets written, not to the raw
 * fields.
 */
#include "app/models/TerminologyPreset.h"

#include "app/models/TerminologyText.h"
#include "toolkit/core/Errors.h"

#include <QSet>

namespace {

// A missing key and a value of another type fail alike. An empty string passes here, since content
// is judged only by validate.
QString presetString(const nlohmann::ordered_json& json, const char* key) {
    const auto found = json.find(key);
    if (found == json.end() || !found->is_string()) {
        throw toolkit::FormatError(
            QStringLiteral("Terminology preset without a text %1").arg(QLatin1String(key)));
    }
    return QString::fromStdString(found->get<std::string>());
}

QString presetMessage(bool chinese, const QString& english, const QString& chineseText) {
    return chinese ? chineseText : english;
}

// Expects text already trimmed. Length is in code points, so 128 characters outside the basic
// plane pass although they fill 256 QChars.
bool isValidTerm(const QString& term) {
    const qsizetype length = terminology_text::codePointCount(term);
    return length >= 1 && length <= TerminologyPreset::kMaxTermLength &&
           !terminology_text::hasControlCharacter(term);
}

} // namespace

// Only the phrases are trimmed; name and the other fields go out as they are. A phrase " a "
// therefore reads back as "a", and the reloaded preset compares unequal.
nlohmann::ordered_json TerminologyPreset::toJson() const {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const TerminologyPhrase& phrase : phrases) {
        list.push_back(phrase.toJson());
    }
    return nlohmann::ordered_json{
        {"id", id.toStdString()},
        {"name", name.toStdString()},
        {"sourceLanguage", sourceLanguage.toStdString()},
        {"targetLanguage", targetLanguage.toStdString()},
        {"phrases", std::move(list)},
    };
}

TerminologyPreset TerminologyPreset::fromJson(const nlohmann::ordered_json& json) {
    if (!json.is_object()) {
        throw toolkit::FormatError(QStringLiteral("Terminology preset is not an object"));
    }
    TerminologyPreset preset;
    preset.id = presetString(json, "id");
    preset.name = presetString(json, "name");
    preset.sourceLanguage = presetString(json, "sourceLanguage");
    preset.targetLanguage = presetString(json, "targetLanguage");
    const auto phrases = json.find("phrases");
    if (phrases == json.end() || !phrases->is_array()) {
        throw toolkit::FormatError(QStringLiteral("Terminology preset without a phrase list"));
    }
    // One malformed phrase fails the whole load, so a caller never gets a partly filled list.
    for (const auto& phrase : *phrases) {
        if (!phrase.is_object()) {
            throw toolkit::FormatError(QStringLiteral("Terminology phrase is not an object"));
        }
        preset.phrases.append(
            TerminologyPhrase{presetString(phrase, "source"), presetString(phrase, "target")});
    }
    return preset;
}

nlohmann::ordered_json TerminologyPreset::corpus() const {
    // Taken from toJson so that the corpus and the stored form cannot drift apart in trimming or
    // order.
    return nlohmann::ordered_json{{"phrases", toJson().at("phrases")}};
}

bool TerminologyPreset::matches(const QString& source, const QString& target) const {
    return sourceLanguage == source && targetLanguage == target;
}

// Cheap checks come first and the first failure ends the run, so a preset with several faults
// reports one at a time.
std::optional<QString> TerminologyPreset::validate(bool chinese) const {
    if (terminology_text::trimmed(name).isEmpty()) {
        return presetMessage(chinese, QStringLiteral("Enter a preset name."),
                             QStringLiteral("请输入预设名称。"));
    }
    if (phrases.isEmpty() || phrases.size() > kMaxPhrases) {
        return presetMessage(chinese, QStringLiteral("Use 1–100 terms."),
                             QStringLiteral("请使用 1–100 个术语。"));
    }
    // Compared after trimming and case-sensitively: "API" and " API " clash, while "API" and "api"
    // may stand together.
    QSet<QString> sources;
    for (const TerminologyPhrase& phrase : phrases) {
        const QString source = terminology_text::trimmed(phrase.source);
        const QString target = terminology_text::trimmed(phrase.target);
        if (!isValidTerm(source) || !isValidTerm(target)) {
            return presetMessage(
                chinese,
                QStringLiteral("Each source and translation needs 1–128 characters, without "
                               "control characters."),
                QStringLiteral("源词和译法各需 1–128 个字符，不能包含控制字符。"));
        }
        if (sources.contains(source)) {
            return presetMessage(chinese, QStringLiteral("Duplicate source term: ") + source,
                                 QStringLiteral("源词重复：") + source);
        }
        sources.insert(source);
    }
    // Compact output with non-ASCII left as UTF-8, so the size is in bytes: a typical Chinese
    // character costs 3. Invalid UTF-8 is replaced instead of making dump throw.
    const std::string compact =
        corpus().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    // Needed besides the other limits: 100 phrases of 128 + 128 ASCII characters pass those yet
    // hold 25,600 bytes of text. Exactly 16,384 bytes is still accepted.
    if (compact.size() > kMaxCorpusBytes) {
        return presetMessage(chinese, QStringLiteral("The terminology set exceeds 16 KiB."),
                             QStringLiteral("术语内容超过 16 KiB。"));
    }
    return std::nullopt;
}
