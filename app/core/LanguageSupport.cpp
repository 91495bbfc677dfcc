#include "app/core/LanguageSupport.h"

#include "app/gen_l10n/AppLocalizations.h"

#include <array>

namespace {

struct LanguageName {
    const char* code;
    const char* english;
    const char* chinese;
    const char* fallback;
};

// "auto" first, then the language codes in table order.
const std::array<LanguageName, 22> kLanguageNames{{
    {"auto", "Auto Detect", "自动检测", "Auto Detect"},
    {"zh", "Chinese", "中文", "中文"},
    {"en", "English", "英语", "English"},
    {"ja", "Japanese", "日语", "日本語"},
    {"ko", "Korean", "韩语", "한국어"},
    {"yue", "Cantonese", "粤语", "粤语"},
    {"de", "German", "德语", "Deutsch"},
    {"fr", "French", "法语", "Français"},
    {"ru", "Russian", "俄语", "Русский"},
    {"it", "Italian", "意大利语", "Italiano"},
    {"es", "Spanish", "西班牙语", "Español"},
    {"pt", "Portuguese", "葡萄牙语", "Português"},
    {"id", "Indonesian", "印尼语", "Bahasa Indonesia"},
    {"ar", "Arabic", "阿拉伯语", "العربية"},
    {"th", "Thai", "泰语", "ไทย"},
    {"vi", "Vietnamese", "越南语", "Tiếng Việt"},
    {"hi", "Hindi", "印地语", "हिन्दी"},
    {"da", "Danish", "丹麦语", "Dansk"},
    {"ur", "Urdu", "乌尔都语", "اردو"},
    {"tr", "Turkish", "土耳其语", "Türkçe"},
    {"nl", "Dutch", "荷兰语", "Nederlands"},
    {"ms", "Malay", "马来语", "Bahasa Melayu"},
}};

const LanguageName* findLanguageName(const QString& code) {
    for (const auto& entry : kLanguageNames) {
        if (code == QLatin1String(entry.code)) {
            return &entry;
        }
    }
    return nullptr;
}

const QMap<QString, QStringList>& preferredTargets() {
    static const QMap<QString, QStringList> table{
        {QStringLiteral("en"), {QStringLiteral("zh"), QStringLiteral("ja"), QStringLiteral("ko")}},
    };
    return table;
}

LanguageSupport::Option languageOption(const QString& name, const QString& code) {
    return {{QStringLiteral("name"), name}, {QStringLiteral("code"), code}};
}

} // namespace

const LanguageSupport& LanguageSupport::instance() {
    static const LanguageSupport shared;
    return shared;
}

const QStringList& LanguageSupport::languageCodes() {
    static const QStringList codes = [] {
        QStringList list;
        for (std::size_t i = 1; i < kLanguageNames.size(); ++i) {
            list.append(QString::fromUtf8(kLanguageNames[i].code));
        }
        return list;
    }();
    return codes;
}

QList<LanguageSupport::Option>
LanguageSupport::getSourceLanguageOptions(const AppLocalizations* texts) const {
    QList<Option> options;
    options.append(
        languageOption(getDisplayName(QStringLiteral("auto"), texts), QStringLiteral("auto")));
    for (const QString& code : languageCodes()) {
        options.append(languageOption(getDisplayName(code, texts), code));
    }
    return options;
}

QStringList LanguageSupport::getAvailableTargetCodes(const std::optional<QString>& source) const {
    if (!source || *source == QLatin1String("auto")) {
        return languageCodes();
    }
    QStringList targets;
    for (const QString& code : preferredTargets().value(*source)) {
        if (code != *source && !targets.contains(code)) {
            targets.append(code);
        }
    }
    for (const QString& code : languageCodes()) {
        if (code != *source && !targets.contains(code)) {
            targets.append(code);
        }
    }
    return targets;
}

QList<LanguageSupport::Option>
LanguageSupport::getAvailableTargets(const std::optional<QString>& source,
                                     const AppLocalizations* texts) const {
    QList<Option> options;
    for (const QString& code : getAvailableTargetCodes(source)) {
        options.append(languageOption(getDisplayName(code, texts), code));
    }
    return options;
}

QString LanguageSupport::getDisplayName(const QString& code, const AppLocalizations* texts) const {
    const LanguageName* entry = findLanguageName(code);
    if (!entry) {
        return code;
    }
    if (!texts) {
        return getFallbackName(code);
    }
    return QString::fromUtf8(texts->isChinese() ? entry->chinese : entry->english);
}

QString LanguageSupport::getFallbackName(const QString& code) const {
    const LanguageName* entry = findLanguageName(code);
    return entry ? QString::fromUtf8(entry->fallback) : code;
}
